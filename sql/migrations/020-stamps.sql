-- The stamps of the units that replace or remove rows: who did what to which table or school's
-- rows last, and the token of that unit, so that a desk whose answer was lost can tell its own
-- work from another desk's before it runs anything again. Safe to run again; correct on a
-- database made from schema.sql too.
SET NAMES utf8mb4;

-- One row per data table's name: the claim a creation makes before anything exists (the key
-- compares without letter case, as the lists do), then what was last done to the whole table.
CREATE TABLE IF NOT EXISTS table_stamp (
  tbl VARCHAR(191) NOT NULL,
  op VARCHAR(16) NOT NULL,
  who VARCHAR(191) NOT NULL DEFAULT '',
  host VARCHAR(191) NOT NULL DEFAULT '',
  stamped_at DATETIME(6) NOT NULL,
  token CHAR(32) NOT NULL,
  row_count BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (tbl)
) ENGINE=InnoDB DEFAULT CHARSET=gbk COLLATE=gbk_chinese_ci;

-- One row per school that reported into a table: its last report (or delete-only report).
CREATE TABLE IF NOT EXISTS report_stamp (
  tbl VARCHAR(191) NOT NULL,
  town VARCHAR(100) NOT NULL,
  school VARCHAR(100) NOT NULL,
  op VARCHAR(16) NOT NULL,
  who VARCHAR(191) NOT NULL DEFAULT '',
  host VARCHAR(191) NOT NULL DEFAULT '',
  stamped_at DATETIME(6) NOT NULL,
  token CHAR(32) NOT NULL,
  row_count BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (tbl, town, school)
) ENGINE=InnoDB DEFAULT CHARSET=gbk COLLATE=gbk_chinese_ci;

-- The names in use before stamps existed claim their names now.
INSERT IGNORE INTO table_stamp (tbl, op, who, host, stamped_at, token, row_count)
  SELECT Name, 'create', '', '', NOW(6), REPLACE(UUID(), '-', ''), 0 FROM tablename;
INSERT IGNORE INTO table_stamp (tbl, op, who, host, stamped_at, token, row_count)
  SELECT tablename, 'create', '', '', NOW(6), REPLACE(UUID(), '-', ''), 0 FROM tablebak;
