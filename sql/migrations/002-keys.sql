-- Gives the fixed tables that have no key of their own a hidden one, in place and repeatably.
-- A Galera cluster replicates rows by key: without one, deletes are unsupported and rows may
-- come out in another order on each node. The column is INVISIBLE, so "SELECT *" and
-- "INSERT ... VALUES" without a column list see the tables as before, and it counts up, so the
-- lists keep the order in which rows were added.
--
-- Runs on MariaDB 10.3 and MySQL 5.7 on. Only servers with invisible columns (MariaDB 10.3.3,
-- MySQL 8.0.23 on) take the change; an older one keeps its tables as they are and says so: a
-- visible key would show up in "SELECT *" and break the inserts without a column list, and
-- only a cluster needs the keys. A table that already has a primary key is left alone: row_id
-- from an earlier run or from schema.sql, or the my_row_id that MySQL 8.0.30 on generates
-- itself under sql_generate_invisible_primary_key.
-- Applied by `tarnwell --migrate`; safe to run again.
SET NAMES utf8mb4;

-- VERSION() reads "10.11.6-MariaDB-…" on MariaDB and "8.0.36…" on MySQL.
SET @tw_version = VERSION();
SET @tw_number = SUBSTRING_INDEX(@tw_version, '-', 1);
SET @tw_release = CAST(SUBSTRING_INDEX(@tw_number, '.', 1) AS UNSIGNED) * 10000
  + CAST(SUBSTRING_INDEX(SUBSTRING_INDEX(@tw_number, '.', 2), '.', -1) AS UNSIGNED) * 100
  + CAST(SUBSTRING_INDEX(@tw_number, '.', -1) AS UNSIGNED);
SET @tw_invisible = IF(@tw_version LIKE '%MariaDB%', @tw_release >= 100303, @tw_release >= 80023);

-- MySQL 8.0.30 on may hide the keys it generates from information_schema; they are shown to
-- this session, so that such a key counts as the key it is.
SET @tw_sql = IF(@tw_version NOT LIKE '%MariaDB%' AND @tw_release >= 80030,
  'SET SESSION show_gipk_in_create_table_and_information_schema = ON', 'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

SET @tw_sql = IF(@tw_invisible AND NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tablename' AND INDEX_NAME = 'PRIMARY'),
  'ALTER TABLE `tablename` ADD COLUMN row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST',
  'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

SET @tw_sql = IF(@tw_invisible AND NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tablebak' AND INDEX_NAME = 'PRIMARY'),
  'ALTER TABLE `tablebak` ADD COLUMN row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST',
  'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

SET @tw_sql = IF(@tw_invisible AND NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'note' AND INDEX_NAME = 'PRIMARY'),
  'ALTER TABLE `note` ADD COLUMN row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST',
  'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

SET @tw_sql = IF(@tw_invisible AND NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '全县建档立卡扶贫库' AND INDEX_NAME = 'PRIMARY'),
  'ALTER TABLE `全县建档立卡扶贫库` ADD COLUMN row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST',
  'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

-- Nothing is printed when the keys are in place.
SELECT CONCAT('002-keys.sql: skipped on ', @tw_version,
              ': no invisible columns before MariaDB 10.3.3 or MySQL 8.0.23; the hidden keys matter only on a cluster')
  AS note FROM DUAL WHERE NOT @tw_invisible;
