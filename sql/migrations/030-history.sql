-- Every change of a school's rows is kept, and dropped tables wait in a bin.
--
-- A report, a delete-only report, an emptying and a restore each call tarnwell_history_begin in
-- their own transaction before they delete: it copies what the change is about to replace (the
-- unit's rows as they stand) into history_entry/history_rows, in one set-based statement, and
-- opens a permit for this connection; tarnwell_history_end closes it before the commit. Both run
-- with the rights of their definer, so a desk can neither skip writing them (a row it removes or
-- changes without a permit is logged by the data table's own triggers in history_loose) nor
-- change them (it has no right on these tables). A failed or rolled-back change leaves nothing.
--
-- Idempotent. Runs with the mysql/mariadb client (it honours the DELIMITER lines):
--   mariadb --default-character-set=utf8mb4 DATABASE < 030-history.sql
-- MariaDB 10.3 and MySQL 5.7.8 on (JSON_ARRAY, JSON_QUOTE).
SET NAMES utf8mb4;

-- One row per school per change: the change's who, when and what it was told; its rows before
-- are in history_rows under the same id.
CREATE TABLE IF NOT EXISTS history_entry (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  tbl VARCHAR(191) NOT NULL,
  town VARCHAR(100) NOT NULL,
  school VARCHAR(100) NOT NULL,
  kind VARCHAR(16) NOT NULL,
  account VARCHAR(191) NOT NULL,
  host VARCHAR(191) NOT NULL DEFAULT '',
  at DATETIME(6) NOT NULL,
  stamp CHAR(32) NULL,
  rows_before INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY unit_order (tbl, town, school, id),
  KEY stamp (tbl, stamp),
  KEY at (at)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- The rows a change replaced: the names of the columns (a JSON array), their number and the rows
-- in the order the server reads them (a school's by its index: the order of their id), one a line, each value as QUOTE() writes it (NULL, or quoted with backslash
-- escapes; a line break inside quotes belongs to the value), separated by commas. Quoting is
-- cheap enough for the report's own transaction, where JSON and COMPRESS() are not.
CREATE TABLE IF NOT EXISTS history_rows (
  entry BIGINT UNSIGNED NOT NULL,
  town VARCHAR(100) NOT NULL,
  school VARCHAR(100) NOT NULL,
  cols TEXT CHARACTER SET utf8mb4 NOT NULL,
  n INT NOT NULL DEFAULT 0,
  cells LONGTEXT NULL,
  PRIMARY KEY (entry)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Rows removed or changed outside a recorded change, one by one, by the data tables' triggers
-- (op D: the row removed, U: the row before the change). Rows added outside one show in the next
-- change's rows before.
CREATE TABLE IF NOT EXISTS history_loose (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  tbl VARCHAR(191) NOT NULL,
  town VARCHAR(100) NULL,
  school VARCHAR(100) NULL,
  op CHAR(1) NOT NULL,
  account VARCHAR(191) NOT NULL,
  at DATETIME(6) NOT NULL,
  cells MEDIUMTEXT CHARACTER SET utf8mb4,
  PRIMARY KEY (id),
  KEY unit_order (tbl, town, school, id),
  KEY at (at)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Dropped tables: renamed to bin_<id> (and bin_<id>info), kept for bin_days days.
CREATE TABLE IF NOT EXISTS table_bin (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  bin_name VARCHAR(64) NOT NULL,
  original VARCHAR(191) NOT NULL,
  account VARCHAR(191) NOT NULL,
  host VARCHAR(191) NOT NULL DEFAULT '',
  at DATETIME(6) NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY bin_name (bin_name),
  KEY at (at)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS history_setting (
  name VARCHAR(64) NOT NULL,
  value VARCHAR(191) NOT NULL,
  PRIMARY KEY (name)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
INSERT IGNORE INTO history_setting (name, value) VALUES ('bin_days', '30');
-- The permit of a recorded change is a digest of this secret, the connection and the unit: the
-- data tables' triggers hold the secret in their text, which only the county may read, so a desk
-- cannot make a permit of its own. A digest per row is far cheaper than a lookup per row.
INSERT IGNORE INTO history_setting (name, value)
  VALUES ('permit_secret', SHA2(CONCAT(UUID(), RAND(), RAND(), CONNECTION_ID(), NOW(6)), 256));

-- Lower desks read their own unit's history through keyed read-only views (see the unit
-- accounts' set-up); the list is theirs when it exists.
SET @tw_sql = IF(EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
                           AND TABLE_NAME = 'unit_view'),
  'INSERT IGNORE INTO unit_view (table_name, town_column, school_column, lower_write) VALUES
     (''history_entry'', ''town'', ''school'', 0), (''history_rows'', ''town'', ''school'', 0),
     (''history_loose'', ''town'', ''school'', 0)',
  'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;
SET @tw_sql = NULL;

DELIMITER //

DROP PROCEDURE IF EXISTS tarnwell_history_begin //
CREATE PROCEDURE tarnwell_history_begin(IN p_tbl VARCHAR(191) CHARSET gbk, IN p_town VARCHAR(100) CHARSET gbk,
                                        IN p_school VARCHAR(100) CHARSET gbk, IN p_kind VARCHAR(16) CHARSET gbk,
                                        IN p_stamp VARCHAR(32) CHARSET gbk, IN p_host VARCHAR(191) CHARSET gbk)
  MODIFIES SQL DATA
  SQL SECURITY DEFINER
BEGIN
  DECLARE v_user VARCHAR(191) CHARSET gbk DEFAULT SUBSTRING_INDEX(USER(), '@', 1);
  DECLARE v_ukind VARCHAR(16) CHARSET gbk DEFAULT NULL;
  DECLARE v_utown VARCHAR(100) CHARSET gbk DEFAULT NULL;
  DECLARE v_uschool VARCHAR(100) CHARSET gbk DEFAULT NULL;
  DECLARE v_cols MEDIUMTEXT CHARSET utf8mb4;
  DECLARE v_names MEDIUMTEXT CHARSET utf8mb4;
  DECLARE v_token CHAR(32) CHARSET gbk;
  DECLARE v_entry BIGINT UNSIGNED;
  DECLARE v_town VARCHAR(100) CHARSET gbk;
  DECLARE v_school VARCHAR(100) CHARSET gbk;
  DECLARE v_at DATETIME(6) DEFAULT NOW(6);
  DECLARE v_old_len BIGINT UNSIGNED DEFAULT @@SESSION.group_concat_max_len;
  DECLARE v_done INT DEFAULT 0;
  -- The schools an emptying takes rows from, each copied on its own: one school's rows in memory
  -- at a time, however large the table.
  DECLARE schools CURSOR FOR
    SELECT id, town, school FROM history_entry WHERE tbl = p_tbl AND stamp = v_token ORDER BY id;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_done = 1;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET SESSION group_concat_max_len = v_old_len;
    SET @tw_history_sql = NULL;
    RESIGNAL;
  END;

  IF p_kind IS NULL OR p_kind NOT IN ('report', 'delete', 'empty', 'restore') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '未知的修改类别';
  END IF;
  -- Only a data table: named 表_…, with the township and school columns (checked below).
  IF p_tbl IS NULL OR LEFT(CONVERT(p_tbl USING utf8mb4), 2) <> '表_' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '不是数据表';
  END IF;
  IF (p_town IS NULL) <> (p_school IS NULL) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '乡镇和学校须同时给出';
  END IF;
  -- A unit's own account changes only its own rows; the county's (or an account outside the
  -- unit scheme, which the server's rights already bound) any.
  IF EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
               AND TABLE_NAME = 'unit_account') THEN
    SET v_ukind = (SELECT kind FROM unit_account WHERE user_name = v_user LIMIT 1);
    SET v_utown = (SELECT town FROM unit_account WHERE user_name = v_user LIMIT 1);
    SET v_uschool = (SELECT school FROM unit_account WHERE user_name = v_user LIMIT 1);
  END IF;
  IF (v_ukind = 'school' AND (p_town IS NULL OR p_town <> v_utown OR p_school <> v_uschool))
     OR (v_ukind = 'town' AND (p_town IS NULL OR p_town <> v_utown)) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '无权修改此单位的数据';
  END IF;

  SELECT GROUP_CONCAT(CONCAT('QUOTE(d.`', REPLACE(COLUMN_NAME, '`', '``'), '`)') ORDER BY ORDINAL_POSITION SEPARATOR ','),
         CONCAT('[', GROUP_CONCAT(JSON_QUOTE(COLUMN_NAME) ORDER BY ORDINAL_POSITION SEPARATOR ','), ']')
    INTO v_cols, v_names
    FROM information_schema.COLUMNS
   WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = CONVERT(p_tbl USING utf8mb4) AND COLUMN_NAME <> 'id';
  IF v_cols IS NULL OR (SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()
                          AND TABLE_NAME = CONVERT(p_tbl USING utf8mb4) AND COLUMN_NAME IN ('乡镇', '学校')) <> 2 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '不是数据表';
  END IF;

  SET v_token = IFNULL(p_stamp, REPLACE(UUID(), '-', ''));
  SET SESSION group_concat_max_len = 1073741824;
  SET @tw_h_tbl = p_tbl, @tw_h_town = p_town, @tw_h_school = p_school, @tw_h_kind = p_kind,
      @tw_h_user = USER(), @tw_h_host = IFNULL(p_host, ''), @tw_h_at = v_at, @tw_h_token = v_token,
      @tw_h_names = v_names;
  -- The copy of one school's rows, in the order of their id.
  SET @tw_history_sql = CONCAT(
    'INSERT INTO history_rows (entry, town, school, cols, n, cells) SELECT ?, ?, ?, ?, COUNT(*), ',
    'IFNULL(GROUP_CONCAT(CONCAT_WS('','', ', v_cols, ') SEPARATOR ''\\n''), '''') ',
    'FROM `', REPLACE(p_tbl, '`', '``'), '` d WHERE d.`乡镇` = ? AND d.`学校` = ?');
  PREPARE tw_history_copy FROM @tw_history_sql;
  IF p_town IS NOT NULL THEN
    INSERT INTO history_entry (tbl, town, school, kind, account, host, at, stamp, rows_before)
    VALUES (p_tbl, p_town, p_school, p_kind, USER(), IFNULL(p_host, ''), v_at, v_token, 0);
    SET @tw_h_entry = LAST_INSERT_ID();
    EXECUTE tw_history_copy USING @tw_h_entry, @tw_h_town, @tw_h_school, @tw_h_names, @tw_h_town, @tw_h_school;
    UPDATE history_entry SET rows_before = (SELECT n FROM history_rows WHERE entry = @tw_h_entry) WHERE id = @tw_h_entry;
  ELSE
    -- The whole table: one entry for each school that has rows, then each school's copy.
    SET @tw_history_sql = CONCAT(
      'INSERT INTO history_entry (tbl, town, school, kind, account, host, at, stamp, rows_before) ',
      'SELECT ?, d.`乡镇`, d.`学校`, ?, ?, ?, ?, ?, COUNT(*) FROM `',
      REPLACE(p_tbl, '`', '``'), '` d WHERE d.`乡镇` IS NOT NULL AND d.`学校` IS NOT NULL GROUP BY d.`乡镇`, d.`学校`');
    PREPARE tw_history_step FROM @tw_history_sql;
    EXECUTE tw_history_step USING @tw_h_tbl, @tw_h_kind, @tw_h_user, @tw_h_host, @tw_h_at, @tw_h_token;
    DEALLOCATE PREPARE tw_history_step;
    OPEN schools;
    each_school: LOOP
      FETCH schools INTO v_entry, v_town, v_school;
      IF v_done THEN
        LEAVE each_school;
      END IF;
      SET @tw_h_entry = v_entry, @tw_h_town = v_town, @tw_h_school = v_school;
      EXECUTE tw_history_copy USING @tw_h_entry, @tw_h_town, @tw_h_school, @tw_h_names, @tw_h_town, @tw_h_school;
    END LOOP;
    CLOSE schools;
  END IF;
  DEALLOCATE PREPARE tw_history_copy;
  SET @tw_history_sql = NULL, @tw_h_names = NULL;
  SET SESSION group_concat_max_len = v_old_len;

  SET @tw_history_permit = MD5(CONCAT((SELECT value FROM history_setting WHERE name = 'permit_secret'), CONNECTION_ID(),
                                      0x1f, p_tbl, 0x1f, IFNULL(p_town, '*'), 0x1f, IFNULL(p_school, '*')));
END //

DROP PROCEDURE IF EXISTS tarnwell_history_end //
CREATE PROCEDURE tarnwell_history_end()
  MODIFIES SQL DATA
  SQL SECURITY DEFINER
BEGIN
  SET @tw_history_permit = NULL;
END //

DELIMITER ;

-- Where the unit accounts are set up: the history's views in the view databases and the units'
-- right to call the two routines.
SET @tw_sql = IF(EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()
                           AND ROUTINE_NAME = 'tarnwell_sync_units'),
                 'CALL tarnwell_sync_units()', 'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;
SET @tw_sql = NULL;
