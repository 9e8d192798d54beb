-- The fixed tables. Data tables and their type tables are created by the program.
-- Loaded into a database created with DEFAULT CHARACTER SET gbk.
SET NAMES utf8mb4;

-- Syntax that MariaDB 10.3 on and MySQL 5.7 on all accept. Servers with invisible columns
-- (MariaDB 10.3.3, MySQL 8.0.23 on; both run what stands in /*!80023 … */) give the tables
-- without a key of their own a hidden one, row_id, as migrations/002-keys.sql gives it to
-- older databases: a cluster needs it, and so does a MySQL server with sql_require_primary_key.
-- A database made here then takes every file of migrations/, in order.
CREATE TABLE tablename (
  /*!80023 row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY, */
  Name VARCHAR(191) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Exactly one column: rows are inserted without a column list.
CREATE TABLE tablebak (
  /*!80023 row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY, */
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
  /*!80023 row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY, */
  note MEDIUMTEXT
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
INSERT INTO note (note) VALUES ('');

CREATE TABLE 全县建档立卡扶贫库 (
  /*!80023 row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY, */
  乡镇 VARCHAR(100),
  行政村 VARCHAR(100),
  姓名 VARCHAR(100),
  证件号码 VARCHAR(40),
  KEY 证件号码 (证件号码)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
