-- Three database accounts, one for each kind of desk, each with only the rights its work needs:
--
--   reporting (school desks)   reads the table list, the type tables, the notice, the registry
--                              and the unit names; reads, adds and deletes rows of the data
--                              tables. Cannot read a password, change an account, create, drop
--                              or alter a table, or write the table list, the notice or the
--                              registry. Checks a school's login through tarnwell_school_login().
--   township (township desks)  the same, and the school accounts (the township edits them and
--                              sees its schools' passwords); checks a township's login through
--                              tarnwell_town_login().
--   county (the county desk)   everything the program does in this database, and may hand the
--                              two lower accounts their rights on a data table it creates.
--
-- Run it as the server's administrator (root), in the program's database, with the client of
-- MariaDB 10.3 or later, or of MySQL 5.7 or 8.0:
--
--   mariadb -uroot tarnwell < sql/accounts.sql
--
-- Fill in the names and passwords in the block below, or leave the file as it is and pass them:
--
--   mariadb -uroot --init-command="SET @reporting_password='…', @township_password='…',
--       @county_password='…'" tarnwell < sql/accounts.sql
--
-- Running it again is safe: the accounts are made when missing, their passwords set to the ones
-- given, and the two lower accounts get exactly the rights below again (any other right they
-- hold, in any database, is taken away: use them for this database only). It also grants the
-- lower accounts their rights on every data table that exists, listed or hidden; the program
-- does that itself for the tables the county creates later and takes the rights away when it
-- drops one.
--
-- The routines run with the rights of the account that runs this script (SQL SECURITY
-- DEFINER): run it as an account that stays, such as root.
SET NAMES utf8mb4;

-- ---- fill in ------------------------------------------------------------------------------
SET @reporting_user = IFNULL(@reporting_user, 'tarnwell_school');
SET @reporting_password = IFNULL(@reporting_password, '');
SET @township_user = IFNULL(@township_user, 'tarnwell_township');
SET @township_password = IFNULL(@township_password, '');
SET @county_user = IFNULL(@county_user, 'tarnwell_county');
SET @county_password = IFNULL(@county_password, '');
-- The hosts the desks connect from: '%' for any, or for instance '10.1.%'.
SET @account_host = IFNULL(@account_host, '%');
-- ---------------------------------------------------------------------------------------------

DROP PROCEDURE IF EXISTS tarnwell_setup_check;

DELIMITER //
-- Refuses before anything is changed: a run that stopped halfway would leave the desks without
-- their login routines.
CREATE PROCEDURE tarnwell_setup_check()
BEGIN
  IF DATABASE() IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Run this script in the program''s database: mariadb -uroot DATABASE < sql/accounts.sql';
  END IF;
  IF (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
        AND TABLE_NAME IN ('tablename', 'tablebak', 'tows_account', 'school_account', 'note', '全县建档立卡扶贫库')) < 6 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'This database lacks the program''s tables (sql/schema.sql): run the script in the program''s database';
  END IF;
  IF @reporting_password = '' OR @township_password = '' OR @county_password = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Fill in @reporting_password, @township_password and @county_password';
  END IF;
  IF @reporting_user = '' OR @township_user = '' OR @county_user = ''
     OR @reporting_user = @township_user OR @reporting_user = @county_user OR @township_user = @county_user THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The three account names must be given and differ';
  END IF;
END//
DELIMITER ;

CALL tarnwell_setup_check();
DROP PROCEDURE tarnwell_setup_check;

DROP PROCEDURE IF EXISTS tarnwell_setup_run;
DROP PROCEDURE IF EXISTS tarnwell_setup_account;
DROP PROCEDURE IF EXISTS tarnwell_setup_table_rights;
DROP PROCEDURE IF EXISTS tarnwell_setup_accounts;
DROP FUNCTION IF EXISTS tarnwell_school_login;
DROP FUNCTION IF EXISTS tarnwell_town_login;

DELIMITER //

-- The login check of a school: its township and name when `pw` is a school's password, as the
-- township's length in characters, ':', the township and the school ("2:城关城关小学"), so
-- that no character of a name can be mistaken for a separator. NULL for a wrong password.
CREATE FUNCTION tarnwell_school_login(pw VARCHAR(1000) CHARSET gbk) RETURNS VARCHAR(220) CHARSET gbk
  READS SQL DATA
  SQL SECURITY DEFINER
BEGIN
  DECLARE unit VARCHAR(220) CHARSET gbk DEFAULT NULL;
  SELECT CONCAT(CHAR_LENGTH(townsname), ':', townsname, account) INTO unit
    FROM school_account WHERE password = pw COLLATE gbk_bin LIMIT 1;
  RETURN unit;
END//

-- The login check of a township: its name when `pw` is a township's password, else NULL.
CREATE FUNCTION tarnwell_town_login(pw VARCHAR(1000) CHARSET gbk) RETURNS VARCHAR(100) CHARSET gbk
  READS SQL DATA
  SQL SECURITY DEFINER
BEGIN
  DECLARE unit VARCHAR(100) CHARSET gbk DEFAULT NULL;
  SELECT account INTO unit FROM tows_account WHERE password = pw COLLATE gbk_bin LIMIT 1;
  RETURN unit;
END//

CREATE PROCEDURE tarnwell_setup_run(IN statement_text TEXT)
BEGIN
  SET @tarnwell_setup_sql = statement_text;
  PREPARE tarnwell_setup_statement FROM @tarnwell_setup_sql;
  EXECUTE tarnwell_setup_statement;
  DEALLOCATE PREPARE tarnwell_setup_statement;
END//

-- Makes the account when it is missing and sets its password.
CREATE PROCEDURE tarnwell_setup_account(IN account_text TEXT, IN pw TEXT)
BEGIN
  CALL tarnwell_setup_run(CONCAT('CREATE USER IF NOT EXISTS ', account_text, ' IDENTIFIED BY ', QUOTE(pw)));
  CALL tarnwell_setup_run(CONCAT('ALTER USER ', account_text, ' IDENTIFIED BY ', QUOTE(pw)));
END//

-- The lower accounts' rights on every data table that exists, listed or hidden, and on its
-- type table. Only names of data tables ("表_…") are taken from the lists.
CREATE PROCEDURE tarnwell_setup_table_rights(IN lower_accounts TEXT)
BEGIN
  DECLARE done INT DEFAULT 0;
  DECLARE table_name_text VARCHAR(200);
  DECLARE tables_cursor CURSOR FOR
    SELECT t.TABLE_NAME FROM information_schema.TABLES t
     WHERE t.TABLE_SCHEMA = DATABASE()
       AND CONVERT(t.TABLE_NAME USING utf8mb4) IN (
             SELECT CONVERT(Name USING utf8mb4) FROM tablename
             UNION SELECT CONVERT(tablename USING utf8mb4) FROM tablebak
             UNION SELECT CONVERT(CONCAT(Name, 'info') USING utf8mb4) FROM tablename
             UNION SELECT CONVERT(CONCAT(tablename, 'info') USING utf8mb4) FROM tablebak)
       AND t.TABLE_NAME LIKE '表\_%';
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  OPEN tables_cursor;
  each_table: LOOP
    FETCH tables_cursor INTO table_name_text;
    IF done THEN
      LEAVE each_table;
    END IF;
    -- A listed or hidden name is a data table; one that is a data table's name followed by
    -- "info" is its type table.
    IF table_name_text IN (SELECT Name FROM tablename) OR table_name_text IN (SELECT tablename FROM tablebak) THEN
      CALL tarnwell_setup_run(CONCAT('GRANT SELECT, INSERT, DELETE ON ', @tarnwell_setup_db, '.`',
                                     REPLACE(table_name_text, '`', '``'), '` TO ', lower_accounts));
    ELSE
      CALL tarnwell_setup_run(CONCAT('GRANT SELECT ON ', @tarnwell_setup_db, '.`',
                                     REPLACE(table_name_text, '`', '``'), '` TO ', lower_accounts));
    END IF;
  END LOOP;
  CLOSE tables_cursor;
END//

CREATE PROCEDURE tarnwell_setup_accounts()
BEGIN
  DECLARE reporting TEXT;
  DECLARE township TEXT;
  DECLARE county TEXT;
  DECLARE lower_accounts TEXT;
  SET @tarnwell_setup_db = CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`');
  SET reporting = CONCAT(QUOTE(@reporting_user), '@', QUOTE(@account_host));
  SET township = CONCAT(QUOTE(@township_user), '@', QUOTE(@account_host));
  SET county = CONCAT(QUOTE(@county_user), '@', QUOTE(@account_host));
  SET lower_accounts = CONCAT(reporting, ', ', township);

  CALL tarnwell_setup_account(reporting, @reporting_password);
  CALL tarnwell_setup_account(township, @township_password);
  CALL tarnwell_setup_account(county, @county_password);

  -- The lower accounts hold these rights and nothing else.
  CALL tarnwell_setup_run(CONCAT('REVOKE ALL PRIVILEGES, GRANT OPTION FROM ', lower_accounts));
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT ON ', @tarnwell_setup_db, '.tablename TO ', lower_accounts));
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT ON ', @tarnwell_setup_db, '.note TO ', lower_accounts));
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT ON ', @tarnwell_setup_db, '.`全县建档立卡扶贫库` TO ', lower_accounts));
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT (account) ON ', @tarnwell_setup_db, '.tows_account TO ', lower_accounts));
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT (townsname, account) ON ', @tarnwell_setup_db, '.school_account TO ', reporting));
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT, INSERT, DELETE ON ', @tarnwell_setup_db, '.school_account TO ', township));
  CALL tarnwell_setup_run(CONCAT('GRANT EXECUTE ON FUNCTION ', @tarnwell_setup_db, '.tarnwell_school_login TO ', lower_accounts));
  CALL tarnwell_setup_run(CONCAT('GRANT EXECUTE ON FUNCTION ', @tarnwell_setup_db, '.tarnwell_town_login TO ', township));
  CALL tarnwell_setup_table_rights(lower_accounts);
  -- (h32) The stamps of the reports: a desk locks and writes its school's stamp with its report,
  -- and reads a table's stamp (once sql/migrations/020-stamps.sql has made them).
  IF (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
        AND TABLE_NAME IN ('report_stamp', 'table_stamp')) = 2 THEN
    CALL tarnwell_setup_run(CONCAT('GRANT SELECT, INSERT, UPDATE ON ', @tarnwell_setup_db, '.report_stamp TO ', lower_accounts));
    CALL tarnwell_setup_run(CONCAT('GRANT SELECT ON ', @tarnwell_setup_db, '.table_stamp TO ', lower_accounts));
  END IF;

  -- The county: what the program does (registry import renames tables: ALTER), and handing the
  -- lower accounts their rights on the tables it creates.
  CALL tarnwell_setup_run(CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX, EXECUTE ON ',
                                 @tarnwell_setup_db, '.* TO ', county, ' WITH GRANT OPTION'));

  -- Which account is which, for the program: the county desk grants the lower accounts their
  -- rights on a new table by these names. No password is kept here.
  CALL tarnwell_setup_run(CONCAT(
    'CREATE OR REPLACE SQL SECURITY INVOKER VIEW ', @tarnwell_setup_db, '.tarnwell_accounts AS ',
    'SELECT ''reporting'' AS kind, ', QUOTE(@reporting_user), ' AS user_name, ', QUOTE(@account_host), ' AS host_name ',
    'UNION ALL SELECT ''township'', ', QUOTE(@township_user), ', ', QUOTE(@account_host), ' ',
    'UNION ALL SELECT ''county'', ', QUOTE(@county_user), ', ', QUOTE(@account_host)));
END//

DELIMITER ;

CALL tarnwell_setup_accounts();

DROP PROCEDURE tarnwell_setup_accounts;
DROP PROCEDURE tarnwell_setup_table_rights;
DROP PROCEDURE tarnwell_setup_account;
DROP PROCEDURE tarnwell_setup_run;
