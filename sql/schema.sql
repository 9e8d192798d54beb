-- The fixed tables. Data tables and their type tables are created by the program.
-- Loaded into a database created with DEFAULT CHARACTER SET gbk.
SET NAMES utf8mb4;

-- The hidden row_id (see sql/keys.sql) keys the table for a cluster and keeps the lists in the
-- order the tables were added; SELECT * and INSERT without a column list do not see it.
CREATE TABLE tablename (
  row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  Name VARCHAR(191) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Exactly one column: rows are inserted without a column list.
CREATE TABLE tablebak (
  row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  tablename VARCHAR(191) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE tows_account (
  account VARCHAR(100) NOT NULL,
  password VARCHAR(100) NOT NULL,
  PRIMARY KEY (account),
  UNIQUE KEY password (password)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE school_account (
  townsname VARCHAR(100) NOT NULL,
  account VARCHAR(100) NOT NULL,
  password VARCHAR(100) NOT NULL,
  PRIMARY KEY (townsname, account),
  UNIQUE KEY password (password)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE note (
  row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  note MEDIUMTEXT
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
INSERT INTO note (note) VALUES ('');

CREATE TABLE 全县建档立卡扶贫库 (
  row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  乡镇 VARCHAR(100),
  行政村 VARCHAR(100),
  姓名 VARCHAR(100),
  证件号码 VARCHAR(40),
  KEY 证件号码 (证件号码)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
