-- Gives the fixed tables that have no key of their own a hidden one, in place and repeatably.
-- A Galera cluster replicates rows by key: without one, deletes are unsupported and rows may
-- come out in another order on each node. The column is INVISIBLE, so "SELECT *" and
-- "INSERT ... VALUES" without a column list see the tables as before, and it counts up, so the
-- lists keep the order in which rows were added. Run by scripts/db and scripts/cluster; an
-- existing county server takes it with:  mariadb DATABASE < sql/keys.sql
ALTER TABLE tablename ADD COLUMN IF NOT EXISTS row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST;
ALTER TABLE tablebak ADD COLUMN IF NOT EXISTS row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST;
ALTER TABLE note ADD COLUMN IF NOT EXISTS row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST;
ALTER TABLE 全县建档立卡扶贫库 ADD COLUMN IF NOT EXISTS row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY FIRST;
