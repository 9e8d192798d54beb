-- The record of the migrations a database has taken: one row per file of this folder, written
-- by `tarnwell --migrate` (or the loop of the deployment guide) after the file's last statement
-- succeeded. Keyed by the file name, so that servers that insist on a primary key
-- (sql_require_primary_key) and a Galera cluster take it.
CREATE TABLE IF NOT EXISTS `tarnwell_migration` (
  `name` VARCHAR(100) NOT NULL,
  `applied_at` DATETIME NOT NULL,
  `applied_by` VARCHAR(300) NOT NULL DEFAULT '',
  PRIMARY KEY (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
