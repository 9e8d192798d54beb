-- One server account per unit: the county's, each township's and each school's. A unit's login
-- password is its account's password, kept (hashed) by the server; a wrong password is the
-- server's own refusal.
--
-- What each account reaches:
--   <P>_county   the program's database, as the county's desk needs it (no right to grant).
--   <P>_t<N>     a township: the database <db>_town, whose views show the township's own rows of
--                every data table, its schools' accounts (with their passwords, which the
--                township hands out), its part of the registry; and the account routines, for
--                its own schools only.
--   <P>_s<N>     a school: the database <db>_school, whose views show the school's own rows of
--                every data table and the names of the units; no password, no registry (the
--                school asks tarnwell_registry_lookup about the students it sends).
--   <P>_dir      the desks' settings file: reads the names of the units and their accounts
--                (unit_names) to fill the login's lists, and nothing else.
-- <P> is the database's name where it is at most 20 letters, digits and "_", else "tw" and ten
-- hex digits of its MD5; <N> is the unit's number in unit_account and never changes.
--
-- The views carry the base tables' names, so a desk's statements are the same whichever
-- database its session uses. They run with the rights of the account that ran this script and
-- pick the rows by the session's login name (USER()), so nothing but the login password tells
-- one school from another. The lower accounts hold no right on the program's database itself.
--
-- Run it as the server's administrator (root), in the program's database, with the client of
-- MariaDB 10.3 or later, or of MySQL 5.7 or 8.0:
--
--   mariadb -uroot --default-character-set=utf8mb4 \
--       --init-command="SET @county_password='…', @directory_password='…'" tarnwell < units.sql
--
-- Optional: @account_host ('%', or the desks' network such as '10.1.%'), and the number of
-- connections each account may hold at once: @school_connections (5), @town_connections (8),
-- @county_connections (30), @directory_connections (30).
--
-- Running it again is safe and repairs: every unit listed in tows_account and school_account
-- gets its account with the password listed there, and every data table, listed or hidden,
-- its views. The three shared accounts of the former set-up, if it ran, are dropped at the end,
-- once everything else is in place. The routines run with the rights of the account that runs
-- this script (SQL SECURITY DEFINER): run it as an account that stays, such as root.
--
-- No routine here runs a statement it is given: each builds its statements from the names of
-- units and tables it has checked itself.
SET NAMES utf8mb4;

SET @county_password = IFNULL(@county_password, '');
SET @directory_password = IFNULL(@directory_password, '');
SET @account_host = IFNULL(NULLIF(@account_host, ''), '%');
SET @school_connections = IFNULL(@school_connections, 5);
SET @town_connections = IFNULL(@town_connections, 8);
SET @county_connections = IFNULL(@county_connections, 30);
SET @directory_connections = IFNULL(@directory_connections, 30);

DROP PROCEDURE IF EXISTS tarnwell__setup_check;
DELIMITER //
-- Refuses before anything is changed.
CREATE PROCEDURE tarnwell__setup_check()
BEGIN
  IF DATABASE() IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Run this script in the program''s database: mariadb -uroot DATABASE < units.sql';
  END IF;
  IF (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
        AND TABLE_NAME IN ('tablename', 'tablebak', 'tows_account', 'school_account', 'note', '全县建档立卡扶贫库')) < 6 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'This database lacks the program''s tables (schema.sql): run the script in the program''s database';
  END IF;
  IF CHAR_LENGTH(DATABASE()) > 57 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The database''s name is too long for its view databases (at most 57 characters)';
  END IF;
  IF @county_password = '' OR @directory_password = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Fill in @county_password and @directory_password';
  END IF;
  IF @account_host NOT REGEXP '^[A-Za-z0-9.%_:-]+$' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '@account_host may hold letters, digits and . % _ : - only';
  END IF;
  IF NOT (@school_connections BETWEEN 1 AND 1000 AND @town_connections BETWEEN 1 AND 1000
          AND @county_connections BETWEEN 1 AND 1000 AND @directory_connections BETWEEN 1 AND 1000) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The connection limits must be numbers from 1 to 1000';
  END IF;
  -- The views tell units apart by the login name. An anonymous account would let a desk log
  -- in under any name it likes.
  IF EXISTS (SELECT 1 FROM mysql.user WHERE User = '') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The server has anonymous accounts (User = ''''): drop them first (mariadb-secure-installation does)';
  END IF;
END//
DELIMITER ;
CALL tarnwell__setup_check();
DROP PROCEDURE tarnwell__setup_check;

-- The former set-up's statement runner and its login functions go first: the runner would run
-- anything with the administrator's rights, and the functions answered password guesses.
DROP PROCEDURE IF EXISTS tarnwell_setup_run;
DROP PROCEDURE IF EXISTS tarnwell_setup_account;
DROP PROCEDURE IF EXISTS tarnwell_setup_table_rights;
DROP PROCEDURE IF EXISTS tarnwell_setup_accounts;
DROP FUNCTION IF EXISTS tarnwell_school_login;
DROP FUNCTION IF EXISTS tarnwell_town_login;

-- Which server account is which unit. user_name is filled when the account is made.
CREATE TABLE IF NOT EXISTS unit_account (
  id INT NOT NULL AUTO_INCREMENT,
  kind ENUM('county', 'town', 'school') NOT NULL,
  town VARCHAR(100) NOT NULL,
  school VARCHAR(100) NOT NULL DEFAULT '',
  user_name VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL,
  PRIMARY KEY (id),
  UNIQUE KEY user_name (user_name),
  UNIQUE KEY unit (kind, town, school)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- The host part of every unit account and how many connections each kind may hold.
CREATE TABLE IF NOT EXISTS unit_setup (
  id INT NOT NULL,
  host VARCHAR(60) CHARACTER SET ascii NOT NULL,
  school_connections INT NOT NULL,
  town_connections INT NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

-- Fixed tables (beside the data tables) that the lower desks reach through views: by the
-- columns that hold the township and the school; lower_write = 1 lets them add, change and
-- delete their own unit's rows, 0 only read them. A table without key columns is shown whole,
-- read only.
CREATE TABLE IF NOT EXISTS unit_view (
  table_name VARCHAR(64) NOT NULL,
  town_column VARCHAR(64) NULL,
  school_column VARCHAR(64) NULL,
  lower_write TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (table_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A password identified its unit in the former login; now the account does, and a refused
-- duplicate would tell an administrator that some other unit uses the password.
SET @tw_sql = IF(EXISTS (SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()
                          AND TABLE_NAME = 'tows_account' AND INDEX_NAME = 'password'),
                 'ALTER TABLE tows_account DROP KEY password', 'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;
SET @tw_sql = IF(EXISTS (SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()
                          AND TABLE_NAME = 'school_account' AND INDEX_NAME = 'password'),
                 'ALTER TABLE school_account DROP KEY password', 'DO 0');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

REPLACE INTO unit_setup (id, host, school_connections, town_connections)
  VALUES (1, @account_host, @school_connections, @town_connections);

DROP FUNCTION IF EXISTS tarnwell__prefix;
DROP FUNCTION IF EXISTS tarnwell__hash;
DROP PROCEDURE IF EXISTS tarnwell__caller;
DROP PROCEDURE IF EXISTS tarnwell__check_password;
DROP PROCEDURE IF EXISTS tarnwell__account_name;
DROP PROCEDURE IF EXISTS tarnwell__account_apply;
DROP PROCEDURE IF EXISTS tarnwell__account_drop;
DROP PROCEDURE IF EXISTS tarnwell__find_unit;
DROP PROCEDURE IF EXISTS tarnwell__views;
DROP PROCEDURE IF EXISTS tarnwell__fixed_views;
DROP PROCEDURE IF EXISTS tarnwell_add_unit;
DROP PROCEDURE IF EXISTS tarnwell_rename_unit;
DROP PROCEDURE IF EXISTS tarnwell_set_unit_password;
DROP PROCEDURE IF EXISTS tarnwell_drop_unit;
DROP PROCEDURE IF EXISTS tarnwell_table_views;
DROP PROCEDURE IF EXISTS tarnwell_drop_table_views;
DROP PROCEDURE IF EXISTS tarnwell_registry_lookup;
DROP PROCEDURE IF EXISTS tarnwell_sync_units;

DELIMITER //

-- The first part of every account name of this database. Taken from the database's own name, so
-- that nothing a desk may write can change which accounts the routines make or drop.
CREATE FUNCTION tarnwell__prefix() RETURNS VARCHAR(20) CHARSET ascii
  DETERMINISTIC NO SQL
BEGIN
  IF DATABASE() REGEXP '^[A-Za-z0-9_]{1,20}$' THEN
    RETURN CONVERT(DATABASE() USING ascii);
  END IF;
  RETURN CONCAT('tw', LEFT(MD5(DATABASE()), 10));
END//

-- The server's stored form of a password for mysql_native_password, from its UTF-8 bytes, so
-- that the password itself never stands in a statement's text.
CREATE FUNCTION tarnwell__hash(p_password VARCHAR(100) CHARSET utf8mb4) RETURNS CHAR(41) CHARSET ascii
  DETERMINISTIC NO SQL
BEGIN
  RETURN CONCAT('*', UPPER(SHA1(UNHEX(SHA1(CONVERT(p_password USING utf8mb4))))));
END//

-- The unit of the session's login: 'county', 'town' or 'school' and its township, or NULL.
-- The account that made these routines counts as the county.
CREATE PROCEDURE tarnwell__caller(OUT c_kind VARCHAR(10), OUT c_town VARCHAR(100) CHARSET gbk)
  READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  SET c_kind = NULL, c_town = NULL;
  SELECT kind, town INTO c_kind, c_town FROM unit_account
   WHERE user_name = SUBSTRING_INDEX(USER(), '@', 1) LIMIT 1;
  IF c_kind IS NULL AND SUBSTRING_INDEX(USER(), '@', 1) = SUBSTRING_INDEX(CURRENT_USER(), '@', 1) THEN
    SET c_kind = 'county';
  END IF;
END//

CREATE PROCEDURE tarnwell__check_password(IN p_password VARCHAR(100) CHARSET utf8mb4)
  NO SQL SQL SECURITY DEFINER
BEGIN
  IF p_password IS NULL OR p_password = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '密码不能为空';
  END IF;
END//

-- The account of unit `p_id` as the routines write it in statements: 'name'@'host'.
CREATE PROCEDURE tarnwell__account_name(IN p_id INT, OUT o_user VARCHAR(32) CHARSET ascii,
                                        OUT o_account VARCHAR(120) CHARSET utf8mb4, OUT o_limit INT)
  READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_kind VARCHAR(10) DEFAULT NULL;
  DECLARE v_host VARCHAR(60) DEFAULT NULL;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  SELECT kind INTO v_kind FROM unit_account WHERE id = p_id;
  SELECT host, IF(v_kind = 'town', town_connections, school_connections) INTO v_host, o_limit
    FROM unit_setup WHERE id = 1;
  IF v_kind IS NULL OR v_kind NOT IN ('town', 'school') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '没有这个单位';
  END IF;
  IF v_host IS NULL OR v_host NOT REGEXP '^[A-Za-z0-9.%_:-]+$' OR o_limit IS NULL OR o_limit NOT BETWEEN 1 AND 1000 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'unit_setup is damaged: run units.sql again';
  END IF;
  SET o_user = CONCAT(tarnwell__prefix(), '_', IF(v_kind = 'town', 't', 's'), p_id);
  SET o_account = CONCAT('''', o_user, '''@''', v_host, '''');
END//

-- Makes the server account of unit `p_id` when it is missing and gives it the password, the
-- connection limit and exactly its rights.
CREATE PROCEDURE tarnwell__account_apply(IN p_id INT, IN p_password VARCHAR(100) CHARSET utf8mb4)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_user VARCHAR(32) CHARSET ascii;
  DECLARE v_account VARCHAR(120) CHARSET utf8mb4;
  DECLARE v_limit INT;
  DECLARE v_kind VARCHAR(10);
  DECLARE v_db VARCHAR(200) CHARSET utf8mb4;
  CALL tarnwell__account_name(p_id, v_user, v_account, v_limit);
  SELECT kind INTO v_kind FROM unit_account WHERE id = p_id;
  SET v_db = CONCAT('`', REPLACE(DATABASE(), '`', '``'));
  UPDATE unit_account SET user_name = v_user WHERE id = p_id AND NOT (user_name <=> v_user);

  SET @tw_ddl = CONCAT('CREATE USER IF NOT EXISTS ', v_account, ' IDENTIFIED WITH mysql_native_password AS ''',
                       tarnwell__hash(p_password), ''' WITH MAX_USER_CONNECTIONS ', v_limit);
  PREPARE tw_ddl FROM @tw_ddl;
  EXECUTE tw_ddl;
  DEALLOCATE PREPARE tw_ddl;
  SET @tw_ddl = CONCAT('ALTER USER ', v_account, ' IDENTIFIED WITH mysql_native_password AS ''',
                       tarnwell__hash(p_password), ''' WITH MAX_USER_CONNECTIONS ', v_limit);
  PREPARE tw_ddl FROM @tw_ddl;
  EXECUTE tw_ddl;
  DEALLOCATE PREPARE tw_ddl;
  SET @tw_ddl = CONCAT('REVOKE ALL PRIVILEGES, GRANT OPTION FROM ', v_account);
  PREPARE tw_ddl FROM @tw_ddl;
  EXECUTE tw_ddl;
  DEALLOCATE PREPARE tw_ddl;
  SET @tw_ddl = CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON ', v_db,
                       IF(v_kind = 'town', '_town`', '_school`'), '.* TO ', v_account);
  PREPARE tw_ddl FROM @tw_ddl;
  EXECUTE tw_ddl;
  DEALLOCATE PREPARE tw_ddl;
  SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_registry_lookup TO ', v_account);
  PREPARE tw_ddl FROM @tw_ddl;
  EXECUTE tw_ddl;
  DEALLOCATE PREPARE tw_ddl;
  -- The history's two routines (sql/migrations/030-history.sql), where they exist: a unit's
  -- report records what it replaces through them.
  IF EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()
               AND ROUTINE_NAME = 'tarnwell_history_end') THEN
    SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_history_begin TO ', v_account);
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
    SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_history_end TO ', v_account);
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
  END IF;
  IF v_kind = 'town' THEN
    SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_add_unit TO ', v_account);
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
    SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_rename_unit TO ', v_account);
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
    SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_set_unit_password TO ', v_account);
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
    SET @tw_ddl = CONCAT('GRANT EXECUTE ON PROCEDURE ', v_db, '`.tarnwell_drop_unit TO ', v_account);
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
  END IF;
  SET @tw_ddl = NULL;
END//

CREATE PROCEDURE tarnwell__account_drop(IN p_id INT)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_user VARCHAR(32) CHARSET ascii;
  DECLARE v_account VARCHAR(120) CHARSET utf8mb4;
  DECLARE v_limit INT;
  CALL tarnwell__account_name(p_id, v_user, v_account, v_limit);
  DELETE FROM unit_account WHERE id = p_id;
  SET @tw_ddl = CONCAT('DROP USER IF EXISTS ', v_account);
  PREPARE tw_ddl FROM @tw_ddl;
  EXECUTE tw_ddl;
  DEALLOCATE PREPARE tw_ddl;
  SET @tw_ddl = NULL;
END//

-- The unit the caller may administer under `p_name`: a township for the county, a school of
-- its own township for a township. o_id is NULL when the unit is listed but has no account yet.
CREATE PROCEDURE tarnwell__find_unit(IN p_name VARCHAR(100) CHARSET gbk, OUT o_kind VARCHAR(10),
                                     OUT o_town VARCHAR(100) CHARSET gbk, OUT o_school VARCHAR(100) CHARSET gbk,
                                     OUT o_listed INT, OUT o_id INT)
  READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE c_kind VARCHAR(10);
  DECLARE c_town VARCHAR(100) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  CALL tarnwell__caller(c_kind, c_town);
  SET o_id = NULL;
  IF c_kind = 'county' THEN
    SET o_kind = 'town', o_town = p_name, o_school = '';
    SELECT COUNT(*) INTO o_listed FROM tows_account WHERE account = p_name;
  ELSEIF c_kind = 'town' THEN
    SET o_kind = 'school', o_town = c_town, o_school = p_name;
    SELECT COUNT(*) INTO o_listed FROM school_account WHERE townsname = c_town AND account = p_name;
  ELSE
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '无权管理此单位的账号';
  END IF;
  IF p_name IS NULL OR p_name = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '单位名称不能为空';
  END IF;
  SELECT id INTO o_id FROM unit_account WHERE kind = o_kind AND town = o_town AND school = o_school;
END//

-- Creates or replaces the views of one base table in both view databases: a data table ("表_"
-- with 乡镇 and 学校), its type table, or a table listed in unit_view.
CREATE PROCEDURE tarnwell__views(IN p_table VARCHAR(64) CHARSET utf8mb4)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_town_column VARCHAR(64) CHARSET utf8mb4 DEFAULT NULL;
  DECLARE v_school_column VARCHAR(64) CHARSET utf8mb4 DEFAULT NULL;
  DECLARE v_write INT DEFAULT 0;
  DECLARE v_found INT DEFAULT 0;
  DECLARE v_columns TEXT CHARSET utf8mb4 DEFAULT '';
  DECLARE v_column VARCHAR(64) CHARSET utf8mb4;
  DECLARE v_db VARCHAR(200) CHARSET utf8mb4;
  DECLARE v_me VARCHAR(200) CHARSET utf8mb4;
  DECLARE v_key TEXT CHARSET utf8mb4;
  DECLARE v_table VARCHAR(200) CHARSET utf8mb4;
  DECLARE v_pass INT DEFAULT 0;
  DECLARE done INT DEFAULT 0;
  DECLARE columns_cursor CURSOR FOR
    SELECT COLUMN_NAME FROM information_schema.COLUMNS
     WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = p_table AND EXTRA NOT LIKE '%INVISIBLE%'
     ORDER BY ORDINAL_POSITION;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;

  IF p_table IN ('tows_account', 'school_account', 'unit_account', 'unit_setup', 'unit_view', '全县建档立卡扶贫库')
     OR NOT EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
                     AND TABLE_NAME = p_table AND TABLE_TYPE = 'BASE TABLE') THEN
    SET v_key = CONCAT('不是数据表: ', IFNULL(p_table, ''));
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = v_key;
  END IF;
  SET done = 0;
  SELECT 1, town_column, school_column, lower_write INTO v_found, v_town_column, v_school_column, v_write
    FROM unit_view WHERE table_name = p_table;
  SET done = 0;
  IF v_found = 0 AND p_table LIKE '表\_%' THEN
    IF (SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = p_table
          AND COLUMN_NAME IN ('乡镇', '学校')) = 2 THEN
      SET v_found = 1, v_town_column = '乡镇', v_school_column = '学校', v_write = 1;
    ELSEIF p_table LIKE '%info' AND (SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()
          AND TABLE_NAME = LEFT(p_table, CHAR_LENGTH(p_table) - 4) AND COLUMN_NAME IN ('乡镇', '学校')) = 2 THEN
      -- A data table's type table: the column types, the same for every unit.
      SET v_found = 1, v_town_column = NULL, v_school_column = NULL, v_write = 0;
    END IF;
  END IF;
  IF v_found = 0 OR ((v_town_column IS NULL) <> (v_school_column IS NULL))
     OR (v_write = 1 AND v_town_column IS NULL) THEN
    SET v_key = CONCAT('不是数据表: ', p_table);
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = v_key;
  END IF;

  OPEN columns_cursor;
  each_column: LOOP
    FETCH columns_cursor INTO v_column;
    IF done THEN
      LEAVE each_column;
    END IF;
    -- A data table's row number is shown but cannot be written: a REPLACE or an INSERT naming
    -- another unit's row number would otherwise remove that row.
    SET v_columns = CONCAT(v_columns, IF(v_columns = '', '', ', '),
                           IF(v_column = 'id' AND p_table LIKE '表\_%' AND v_write = 1,
                              't.`id` + 0 AS `id`',
                              CONCAT('t.`', REPLACE(v_column, '`', '``'), '`')));
  END LOOP;
  CLOSE columns_cursor;

  SET v_db = CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`');
  SET v_me = 'u.user_name = SUBSTRING_INDEX(USER(), ''@'', 1)';
  SET v_table = CONCAT('`', REPLACE(p_table, '`', '``'), '`');
  WHILE v_pass < 2 DO
    IF v_town_column IS NULL THEN
      SET v_key = '';
    ELSEIF v_pass = 0 THEN
      SET v_key = CONCAT(' WHERE t.`', REPLACE(v_town_column, '`', '``'), '` = (SELECT u.town FROM ', v_db,
                         '.unit_account u WHERE ', v_me, ' AND u.kind = ''school'') AND t.`',
                         REPLACE(v_school_column, '`', '``'), '` = (SELECT u.school FROM ', v_db,
                         '.unit_account u WHERE ', v_me, ' AND u.kind = ''school'')');
    ELSE
      SET v_key = CONCAT(' WHERE t.`', REPLACE(v_town_column, '`', '``'), '` = (SELECT u.town FROM ', v_db,
                         '.unit_account u WHERE ', v_me, ' AND u.kind = ''town'')');
    END IF;
    SET @tw_ddl = CONCAT('CREATE OR REPLACE ', IF(v_write = 1, '', 'ALGORITHM = TEMPTABLE '),
                         'SQL SECURITY DEFINER VIEW `', REPLACE(DATABASE(), '`', '``'),
                         IF(v_pass = 0, '_school`.', '_town`.'), v_table, ' AS SELECT ', v_columns,
                         ' FROM ', v_db, '.', v_table, ' t', v_key, IF(v_write = 1, ' WITH CHECK OPTION', ''));
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
    SET v_pass = v_pass + 1;
  END WHILE;
  SET @tw_ddl = NULL;
END//

-- The views of the fixed tables: the table lists, the notice, the units' names, the township's
-- schools with their passwords, the township's part of the registry, and the session's own unit.
CREATE PROCEDURE tarnwell__fixed_views()
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_view_db VARCHAR(20);
  DECLARE v_name VARCHAR(64) CHARSET utf8mb4;
  DECLARE v_body TEXT CHARSET utf8mb4;
  DECLARE done INT DEFAULT 0;
  DECLARE views_cursor CURSOR FOR
              SELECT '_school', 'tablename', 'SELECT t.Name AS Name FROM {db}.tablename t'
    UNION ALL SELECT '_town', 'tablename', 'SELECT t.Name AS Name FROM {db}.tablename t'
    UNION ALL SELECT '_school', 'tablebak', 'SELECT t.tablename AS tablename FROM {db}.tablebak t'
    UNION ALL SELECT '_town', 'tablebak', 'SELECT t.tablename AS tablename FROM {db}.tablebak t'
    UNION ALL SELECT '_school', 'note', 'SELECT t.note AS note FROM {db}.note t'
    UNION ALL SELECT '_town', 'note', 'SELECT t.note AS note FROM {db}.note t'
    UNION ALL SELECT '_school', 'tows_account', 'SELECT t.account AS account FROM {db}.tows_account t'
    UNION ALL SELECT '_town', 'tows_account', 'SELECT t.account AS account FROM {db}.tows_account t'
    UNION ALL SELECT '_school', 'school_account', 'SELECT t.townsname AS townsname, t.account AS account FROM {db}.school_account t'
    UNION ALL SELECT '_town', 'school_account',
                     'SELECT t.townsname AS townsname, t.account AS account, t.password AS password FROM {db}.school_account t WHERE t.townsname = (SELECT u.town FROM {db}.unit_account u WHERE {me} AND u.kind = ''town'')'
    UNION ALL SELECT '_town', '全县建档立卡扶贫库',
                     'SELECT t.乡镇 AS 乡镇, t.行政村 AS 行政村, t.姓名 AS 姓名, t.证件号码 AS 证件号码 FROM {db}.全县建档立卡扶贫库 t WHERE t.乡镇 = (SELECT u.town FROM {db}.unit_account u WHERE {me} AND u.kind = ''town'')'
    UNION ALL SELECT '_school', 'my_unit', 'SELECT u.kind AS kind, u.town AS town, u.school AS school, u.user_name AS account FROM {db}.unit_account u WHERE {me}'
    UNION ALL SELECT '_town', 'my_unit', 'SELECT u.kind AS kind, u.town AS town, u.school AS school, u.user_name AS account FROM {db}.unit_account u WHERE {me}';
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  OPEN views_cursor;
  each_view: LOOP
    FETCH views_cursor INTO v_view_db, v_name, v_body;
    IF done THEN
      LEAVE each_view;
    END IF;
    SET @tw_ddl = CONCAT('CREATE OR REPLACE ALGORITHM = TEMPTABLE SQL SECURITY DEFINER VIEW `',
                         REPLACE(DATABASE(), '`', '``'), v_view_db, '`.`', v_name, '` AS ',
                         REPLACE(REPLACE(v_body, '{db}', CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`')),
                                 '{me}', 'u.user_name = SUBSTRING_INDEX(USER(), ''@'', 1)'));
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
  END LOOP;
  CLOSE views_cursor;
  SET @tw_ddl = NULL;
END//

CREATE PROCEDURE tarnwell_add_unit(IN p_name VARCHAR(100) CHARSET gbk, IN p_password VARCHAR(100) CHARSET utf8mb4)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_kind VARCHAR(10);
  DECLARE v_town VARCHAR(100) CHARSET gbk;
  DECLARE v_school VARCHAR(100) CHARSET gbk;
  DECLARE v_listed INT;
  DECLARE v_id INT;
  DECLARE v_new INT DEFAULT NULL;
  -- A unit without its account is taken back, so that adding it again can succeed.
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    IF v_new IS NOT NULL THEN
      DELETE FROM unit_account WHERE id = v_new;
      IF v_kind = 'town' THEN
        DELETE FROM tows_account WHERE account = v_town;
      ELSE
        DELETE FROM school_account WHERE townsname = v_town AND account = v_school;
      END IF;
    END IF;
    SET @tw_ddl = NULL;
    RESIGNAL;
  END;
  CALL tarnwell__find_unit(p_name, v_kind, v_town, v_school, v_listed, v_id);
  CALL tarnwell__check_password(p_password);
  IF v_listed > 0 OR v_id IS NOT NULL THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '已有同名的单位';
  END IF;
  START TRANSACTION;
  IF v_kind = 'town' THEN
    INSERT INTO tows_account (account, password) VALUES (v_town, p_password);
  ELSE
    INSERT INTO school_account (townsname, account, password) VALUES (v_town, v_school, p_password);
  END IF;
  INSERT INTO unit_account (kind, town, school) VALUES (v_kind, v_town, v_school);
  SET v_new = LAST_INSERT_ID();
  COMMIT;
  CALL tarnwell__account_apply(v_new, p_password);
END//

CREATE PROCEDURE tarnwell_rename_unit(IN p_name VARCHAR(100) CHARSET gbk, IN p_new_name VARCHAR(100) CHARSET gbk)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_kind VARCHAR(10);
  DECLARE v_town VARCHAR(100) CHARSET gbk;
  DECLARE v_school VARCHAR(100) CHARSET gbk;
  DECLARE v_listed INT;
  DECLARE v_id INT;
  DECLARE v_taken_kind VARCHAR(10);
  DECLARE v_taken_town VARCHAR(100) CHARSET gbk;
  DECLARE v_taken_school VARCHAR(100) CHARSET gbk;
  DECLARE v_taken_listed INT;
  DECLARE v_taken_id INT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    ROLLBACK;
    RESIGNAL;
  END;
  CALL tarnwell__find_unit(p_name, v_kind, v_town, v_school, v_listed, v_id);
  IF v_listed = 0 AND v_id IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '没有这个单位';
  END IF;
  CALL tarnwell__find_unit(p_new_name, v_taken_kind, v_taken_town, v_taken_school, v_taken_listed, v_taken_id);
  IF (v_taken_listed > 0 OR v_taken_id IS NOT NULL) AND BINARY p_new_name <> BINARY p_name THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '已有同名的单位';
  END IF;
  START TRANSACTION;
  IF v_kind = 'town' THEN
    UPDATE tows_account SET account = p_new_name WHERE account = p_name;
    UPDATE school_account SET townsname = p_new_name WHERE townsname = p_name;
    UPDATE unit_account SET town = p_new_name WHERE town = p_name AND kind IN ('town', 'school');
  ELSE
    UPDATE school_account SET account = p_new_name WHERE townsname = v_town AND account = p_name;
    UPDATE unit_account SET school = p_new_name WHERE kind = 'school' AND town = v_town AND school = p_name;
  END IF;
  COMMIT;
END//

CREATE PROCEDURE tarnwell_set_unit_password(IN p_name VARCHAR(100) CHARSET gbk, IN p_password VARCHAR(100) CHARSET utf8mb4)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_kind VARCHAR(10);
  DECLARE v_town VARCHAR(100) CHARSET gbk;
  DECLARE v_school VARCHAR(100) CHARSET gbk;
  DECLARE v_listed INT;
  DECLARE v_id INT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET @tw_ddl = NULL;
    RESIGNAL;
  END;
  CALL tarnwell__find_unit(p_name, v_kind, v_town, v_school, v_listed, v_id);
  CALL tarnwell__check_password(p_password);
  IF v_listed = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '没有这个单位';
  END IF;
  IF v_kind = 'town' THEN
    UPDATE tows_account SET password = p_password WHERE account = v_town;
  ELSE
    UPDATE school_account SET password = p_password WHERE townsname = v_town AND account = v_school;
  END IF;
  IF v_id IS NULL THEN
    INSERT INTO unit_account (kind, town, school) VALUES (v_kind, v_town, v_school);
    SET v_id = LAST_INSERT_ID();
  END IF;
  CALL tarnwell__account_apply(v_id, p_password);
END//

CREATE PROCEDURE tarnwell_drop_unit(IN p_name VARCHAR(100) CHARSET gbk)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_kind VARCHAR(10);
  DECLARE v_town VARCHAR(100) CHARSET gbk;
  DECLARE v_school VARCHAR(100) CHARSET gbk;
  DECLARE v_listed INT;
  DECLARE v_id INT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET @tw_ddl = NULL;
    RESIGNAL;
  END;
  CALL tarnwell__find_unit(p_name, v_kind, v_town, v_school, v_listed, v_id);
  IF v_listed = 0 AND v_id IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '没有这个单位';
  END IF;
  -- The listing goes first: a drop that stops after it leaves an account that reaches no rows.
  IF v_kind = 'town' THEN
    DELETE FROM tows_account WHERE account = v_town;
  ELSE
    DELETE FROM school_account WHERE townsname = v_town AND account = v_school;
  END IF;
  IF v_id IS NOT NULL THEN
    CALL tarnwell__account_drop(v_id);
  END IF;
END//

-- The county's desk calls this right after creating a data table (and its type table): the
-- lower desks can use it at once.
CREATE PROCEDURE tarnwell_table_views(IN p_table VARCHAR(64) CHARSET utf8mb4)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE c_kind VARCHAR(10);
  DECLARE c_town VARCHAR(100) CHARSET gbk;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET @tw_ddl = NULL;
    RESIGNAL;
  END;
  CALL tarnwell__caller(c_kind, c_town);
  IF NOT (c_kind <=> 'county') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '只有县级管理账号可以执行此操作';
  END IF;
  CALL tarnwell__views(p_table);
  IF p_table LIKE '表\_%' AND EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
                                      AND TABLE_NAME = CONCAT(p_table, 'info')) THEN
    CALL tarnwell__views(CONCAT(p_table, 'info'));
  END IF;
END//

-- The county's desk calls this when it drops a data table: its views and its type table's go.
-- The rights are the view databases' own, so nothing else remains.
CREATE PROCEDURE tarnwell_drop_table_views(IN p_table VARCHAR(64) CHARSET utf8mb4)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE c_kind VARCHAR(10);
  DECLARE c_town VARCHAR(100) CHARSET gbk;
  DECLARE v_pass INT DEFAULT 0;
  DECLARE v_message VARCHAR(200) CHARSET utf8mb4;
  CALL tarnwell__caller(c_kind, c_town);
  IF NOT (c_kind <=> 'county') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '只有县级管理账号可以执行此操作';
  END IF;
  IF p_table IS NULL OR p_table NOT LIKE '表\_%' THEN
    SET v_message = CONCAT('不是数据表: ', IFNULL(p_table, ''));
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = v_message;
  END IF;
  WHILE v_pass < 4 DO
    SET @tw_ddl = CONCAT('DROP VIEW IF EXISTS `', REPLACE(DATABASE(), '`', '``'),
                         IF(v_pass % 2 = 0, '_school`.`', '_town`.`'),
                         REPLACE(IF(v_pass < 2, p_table, CONCAT(p_table, 'info')), '`', '``'), '`');
    PREPARE tw_ddl FROM @tw_ddl;
    EXECUTE tw_ddl;
    DEALLOCATE PREPARE tw_ddl;
    SET v_pass = v_pass + 1;
  END WHILE;
  SET @tw_ddl = NULL;
END//

-- What the registry says about the students a unit sends: `p_rows` holds one student a line,
-- the name and the document number separated by a tab. One row back per line, in order:
-- whether the document number is registered, how many people of that name are, and where they
-- live (" 1.<township><village> 2.…"). Letter case does not count; an empty name or number
-- matches nothing. Only what is asked about is told: the registry itself is not readable.
CREATE PROCEDURE tarnwell_registry_lookup(IN p_rows MEDIUMTEXT CHARSET utf8mb4)
  READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE c_kind VARCHAR(10);
  DECLARE c_town VARCHAR(100) CHARSET gbk;
  DECLARE v_rest MEDIUMTEXT CHARSET utf8mb4;
  DECLARE v_line TEXT CHARSET utf8mb4;
  DECLARE v_name VARCHAR(100) CHARSET gbk;
  DECLARE v_document VARCHAR(100) CHARSET gbk;
  DECLARE v_n INT DEFAULT 0;
  DECLARE v_found INT;
  DECLARE v_count INT;
  DECLARE v_places MEDIUMTEXT CHARSET gbk;
  DECLARE v_place VARCHAR(220) CHARSET gbk;
  DECLARE done INT DEFAULT 0;
  CALL tarnwell__caller(c_kind, c_town);
  IF c_kind IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '无权查询登记库';
  END IF;
  DROP TEMPORARY TABLE IF EXISTS tarnwell__lookup;
  CREATE TEMPORARY TABLE tarnwell__lookup (
    n INT NOT NULL PRIMARY KEY,
    document_found INT NOT NULL,
    same_name_count INT NOT NULL,
    addresses MEDIUMTEXT
  ) ENGINE=InnoDB DEFAULT CHARSET=gbk;
  SET v_rest = IFNULL(p_rows, '');
  WHILE v_rest <> '' DO
    SET v_n = v_n + 1;
    SET v_line = SUBSTRING_INDEX(v_rest, '\n', 1);
    SET v_rest = IF(LOCATE('\n', v_rest) = 0, '', SUBSTRING(v_rest, LOCATE('\n', v_rest) + 1));
    SET v_name = SUBSTRING_INDEX(v_line, '\t', 1);
    SET v_document = IF(LOCATE('\t', v_line) = 0, '', SUBSTRING(v_line, LOCATE('\t', v_line) + 1));
    SET v_found = v_document <> '' AND EXISTS (SELECT 1 FROM 全县建档立卡扶贫库 WHERE 证件号码 = v_document);
    SET v_count = 0, v_places = '';
    IF v_name <> '' THEN
      BEGIN
        DECLARE places_cursor CURSOR FOR
          SELECT CONCAT(IFNULL(乡镇, ''), IFNULL(行政村, '')) FROM 全县建档立卡扶贫库 WHERE 姓名 = v_name;
        DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
        SET done = 0;
        OPEN places_cursor;
        each_place: LOOP
          FETCH places_cursor INTO v_place;
          IF done THEN
            LEAVE each_place;
          END IF;
          SET v_count = v_count + 1;
          SET v_places = CONCAT(v_places, ' ', v_count, '.', v_place);
        END LOOP;
        CLOSE places_cursor;
      END;
    END IF;
    INSERT INTO tarnwell__lookup VALUES (v_n, v_found, v_count, v_places);
  END WHILE;
  SELECT n, document_found, same_name_count, addresses FROM tarnwell__lookup ORDER BY n;
  DROP TEMPORARY TABLE tarnwell__lookup;
END//

-- Brings the accounts and views in line with the account tables and the data tables: every
-- unit gets its account with the password listed for it, a unit no longer listed loses its
-- account, and every data table (listed or hidden) and every table of unit_view its views.
CREATE PROCEDURE tarnwell_sync_units()
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE c_kind VARCHAR(10);
  DECLARE c_town VARCHAR(100) CHARSET gbk;
  DECLARE v_id INT;
  DECLARE v_password VARCHAR(100) CHARSET gbk;
  DECLARE v_table VARCHAR(64) CHARSET utf8mb4;
  DECLARE v_user VARCHAR(80) CHARSET utf8mb4;
  DECLARE v_host VARCHAR(80) CHARSET utf8mb4;
  DECLARE done INT DEFAULT 0;
  DECLARE units_cursor CURSOR FOR
    SELECT u.id, t.password FROM unit_account u JOIN tows_account t ON t.account = u.town
     WHERE u.kind = 'town'
    UNION ALL
    SELECT u.id, s.password FROM unit_account u JOIN school_account s ON s.townsname = u.town AND s.account = u.school
     WHERE u.kind = 'school';
  DECLARE tables_cursor CURSOR FOR
    SELECT t.TABLE_NAME FROM information_schema.TABLES t
     WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE'
       AND ((t.TABLE_NAME LIKE '表\_%'
             AND (SELECT COUNT(*) FROM information_schema.COLUMNS c WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA
                    AND c.TABLE_NAME = t.TABLE_NAME AND c.COLUMN_NAME IN ('乡镇', '学校')) = 2)
            OR CONVERT(t.TABLE_NAME USING utf8mb4) IN (SELECT table_name FROM unit_view));
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  CALL tarnwell__caller(c_kind, c_town);
  IF NOT (c_kind <=> 'county') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '只有县级管理账号可以执行此操作';
  END IF;

  INSERT INTO unit_account (kind, town, school)
    SELECT 'town', t.account, '' FROM tows_account t
     WHERE NOT EXISTS (SELECT 1 FROM unit_account u WHERE u.kind = 'town' AND u.town = t.account);
  INSERT INTO unit_account (kind, town, school)
    SELECT 'school', s.townsname, s.account FROM school_account s
     WHERE NOT EXISTS (SELECT 1 FROM unit_account u WHERE u.kind = 'school' AND u.town = s.townsname
                                                       AND u.school = s.account);

  -- Units no longer listed lose their accounts, one at a time; the others get theirs as listed.
  REPEAT
    SET v_id = NULL;
    SELECT u.id INTO v_id FROM unit_account u
     WHERE (u.kind = 'town' AND NOT EXISTS (SELECT 1 FROM tows_account t WHERE t.account = u.town))
        OR (u.kind = 'school' AND NOT EXISTS (SELECT 1 FROM school_account s
                                               WHERE s.townsname = u.town AND s.account = u.school))
     LIMIT 1;
    SET done = 0;
    IF v_id IS NOT NULL THEN
      CALL tarnwell__account_drop(v_id);
    END IF;
  UNTIL v_id IS NULL END REPEAT;
  OPEN units_cursor;
  each_unit: LOOP
    FETCH units_cursor INTO v_id, v_password;
    IF done THEN
      LEAVE each_unit;
    END IF;
    CALL tarnwell__account_apply(v_id, CONVERT(v_password USING utf8mb4));
  END LOOP;
  CLOSE units_cursor;

  -- Accounts of this database's units that no unit holds any more (a drop that stopped halfway).
  REPEAT
    SET v_user = NULL;
    SELECT m.User, m.Host INTO v_user, v_host FROM mysql.user m
     WHERE m.User REGEXP CONCAT('^', tarnwell__prefix(), '_[ts][0-9]+$')
       AND NOT EXISTS (SELECT 1 FROM unit_account u WHERE u.user_name = CONVERT(m.User USING ascii))
     LIMIT 1;
    SET done = 0;
    IF v_user IS NOT NULL THEN
      SET @tw_ddl = CONCAT('DROP USER ', QUOTE(v_user), '@', QUOTE(v_host));
      PREPARE tw_ddl FROM @tw_ddl;
      EXECUTE tw_ddl;
      DEALLOCATE PREPARE tw_ddl;
    END IF;
  UNTIL v_user IS NULL END REPEAT;

  CALL tarnwell__fixed_views();
  SET done = 0;
  OPEN tables_cursor;
  each_table: LOOP
    FETCH tables_cursor INTO v_table;
    IF done THEN
      LEAVE each_table;
    END IF;
    CALL tarnwell__views(v_table);
    IF v_table LIKE '表\_%' AND EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
                                        AND TABLE_NAME = CONCAT(v_table, 'info')) THEN
      CALL tarnwell__views(CONCAT(v_table, 'info'));
    END IF;
  END LOOP;
  CLOSE tables_cursor;

  -- Views whose table is gone.
  REPEAT
    SET v_user = NULL;
    SELECT v.TABLE_SCHEMA, v.TABLE_NAME INTO v_user, v_table FROM information_schema.VIEWS v
     WHERE v.TABLE_SCHEMA IN (CONCAT(DATABASE(), '_school'), CONCAT(DATABASE(), '_town'))
       AND v.TABLE_NAME <> 'my_unit'
       AND NOT EXISTS (SELECT 1 FROM information_schema.TABLES b WHERE b.TABLE_SCHEMA = DATABASE()
                         AND b.TABLE_NAME = v.TABLE_NAME AND b.TABLE_TYPE = 'BASE TABLE')
     LIMIT 1;
    SET done = 0;
    IF v_user IS NOT NULL THEN
      SET @tw_ddl = CONCAT('DROP VIEW `', REPLACE(v_user, '`', '``'), '`.`', REPLACE(v_table, '`', '``'), '`');
      PREPARE tw_ddl FROM @tw_ddl;
      EXECUTE tw_ddl;
      DEALLOCATE PREPARE tw_ddl;
    END IF;
  UNTIL v_user IS NULL END REPEAT;
  SET @tw_ddl = NULL;
END//

DELIMITER ;

-- The view databases, the county's account and the directory's.
SET @tw_prefix = tarnwell__prefix();
SET @tw_db = CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`');
SET @tw_county = CONCAT(QUOTE(CONCAT(@tw_prefix, '_county')), '@', QUOTE(@account_host));
SET @tw_directory = CONCAT(QUOTE(CONCAT(@tw_prefix, '_dir')), '@', QUOTE(@account_host));

SET @tw_sql = CONCAT('CREATE DATABASE IF NOT EXISTS `', REPLACE(DATABASE(), '`', '``'), '_school` DEFAULT CHARACTER SET gbk');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
SET @tw_sql = CONCAT('CREATE DATABASE IF NOT EXISTS `', REPLACE(DATABASE(), '`', '``'), '_town` DEFAULT CHARACTER SET gbk');
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;

CREATE OR REPLACE SQL SECURITY DEFINER VIEW unit_names AS
  SELECT u.kind AS kind, u.town AS town, u.school AS school, u.user_name AS account
    FROM unit_account u WHERE u.user_name IS NOT NULL;

SET @tw_sql = CONCAT('CREATE USER IF NOT EXISTS ', @tw_county, ' IDENTIFIED WITH mysql_native_password AS ''',
                     tarnwell__hash(@county_password), ''' WITH MAX_USER_CONNECTIONS ', @county_connections);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
SET @tw_sql = CONCAT('ALTER USER ', @tw_county, ' IDENTIFIED WITH mysql_native_password AS ''',
                     tarnwell__hash(@county_password), ''' WITH MAX_USER_CONNECTIONS ', @county_connections);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
SET @tw_sql = CONCAT('REVOKE ALL PRIVILEGES, GRANT OPTION FROM ', @tw_county);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
-- TRIGGER: every data table the county creates gets the history's triggers.
SET @tw_sql = CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX, EXECUTE, TRIGGER, ',
                     'CREATE TEMPORARY TABLES, LOCK TABLES ON ', @tw_db, '.* TO ', @tw_county);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;

SET @tw_sql = CONCAT('CREATE USER IF NOT EXISTS ', @tw_directory, ' IDENTIFIED WITH mysql_native_password AS ''',
                     tarnwell__hash(@directory_password), ''' WITH MAX_USER_CONNECTIONS ', @directory_connections);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
SET @tw_sql = CONCAT('ALTER USER ', @tw_directory, ' IDENTIFIED WITH mysql_native_password AS ''',
                     tarnwell__hash(@directory_password), ''' WITH MAX_USER_CONNECTIONS ', @directory_connections);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
SET @tw_sql = CONCAT('REVOKE ALL PRIVILEGES, GRANT OPTION FROM ', @tw_directory);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
SET @tw_sql = CONCAT('GRANT SELECT ON ', @tw_db, '.unit_names TO ', @tw_directory);
PREPARE tw_step FROM @tw_sql;
EXECUTE tw_step;
DEALLOCATE PREPARE tw_step;

DELETE FROM unit_account WHERE kind = 'county' AND NOT (user_name <=> CONCAT(@tw_prefix, '_county'));
INSERT INTO unit_account (kind, town, school, user_name)
  SELECT 'county', '', '', CONCAT(@tw_prefix, '_county') FROM DUAL
   WHERE NOT EXISTS (SELECT 1 FROM unit_account WHERE kind = 'county');

-- Every unit's account and every table's views.
CALL tarnwell_sync_units();

-- The former set-up's shared accounts, named in the view it made (a view only an
-- administrator could have made: the county's account may drop a table, not make a view).
DROP PROCEDURE IF EXISTS tarnwell__drop_shared;
DELIMITER //
CREATE PROCEDURE tarnwell__drop_shared()
BEGIN
  DECLARE v_user VARCHAR(80) CHARSET utf8mb4;
  DECLARE v_host VARCHAR(80) CHARSET utf8mb4;
  DECLARE done INT DEFAULT 0;
  DECLARE shared_cursor CURSOR FOR SELECT user_name, host_name FROM tarnwell_accounts;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  IF EXISTS (SELECT 1 FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()
              AND TABLE_NAME = 'tarnwell_accounts' AND DEFINER = CURRENT_USER()) THEN
    OPEN shared_cursor;
    each_account: LOOP
      FETCH shared_cursor INTO v_user, v_host;
      IF done THEN
        LEAVE each_account;
      END IF;
      -- The former county account may carry the name the county's account has now: it is that
      -- account, with its new password and rights.
      IF v_user NOT IN (CONCAT(tarnwell__prefix(), '_county'), CONCAT(tarnwell__prefix(), '_dir'))
         AND v_user NOT REGEXP CONCAT('^', tarnwell__prefix(), '_[ts][0-9]+$') THEN
        SET @tw_sql = CONCAT('DROP USER IF EXISTS ', QUOTE(v_user), '@', QUOTE(v_host));
        PREPARE tw_step FROM @tw_sql;
        EXECUTE tw_step;
        DEALLOCATE PREPARE tw_step;
      END IF;
    END LOOP;
    CLOSE shared_cursor;
    DROP VIEW tarnwell_accounts;
  END IF;
END//
DELIMITER ;
CALL tarnwell__drop_shared();
DROP PROCEDURE tarnwell__drop_shared;
SET @tw_sql = NULL;
