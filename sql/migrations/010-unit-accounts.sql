-- Unit accounts: what a database needs beside the administrator's set-up (sql/setup/units.sql),
-- in place and repeatably, on MariaDB 10.3 on and MySQL 5.7 on.
--   * unit_view, where later migrations list the fixed tables the lower desks reach through
--     views keyed by township and school;
--   * an index on the registry's names: a school's registry question looks students up by name;
--   * where the set-up has run, every unit listed in tows_account and school_account gets its
--     server account and every data table, listed or hidden, its views (tarnwell_sync_units).
-- Where the set-up has not run, the program works as before: nothing here changes what it reads.
SET NAMES utf8mb4;

CREATE TABLE IF NOT EXISTS unit_view (
  table_name VARCHAR(64) NOT NULL,
  town_column VARCHAR(64) NULL,
  school_column VARCHAR(64) NULL,
  lower_write TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (table_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The report stamps: a unit writes its own; the tables' stamps are read by every desk.
INSERT IGNORE INTO unit_view (table_name, town_column, school_column, lower_write)
  VALUES ('report_stamp', 'town', 'school', 1), ('table_stamp', NULL, NULL, 0);

SET @tw_sql = IF(NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()
                               AND TABLE_NAME = '全县建档立卡扶贫库' AND COLUMN_NAME = '姓名' AND SEQ_IN_INDEX = 1),
                 'ALTER TABLE 全县建档立卡扶贫库 ADD KEY 姓名 (姓名)', 'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

SET @tw_sql = IF(EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()
                           AND ROUTINE_NAME = 'tarnwell_sync_units'),
                 'CALL tarnwell_sync_units()', 'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;
SET @tw_sql = NULL;
