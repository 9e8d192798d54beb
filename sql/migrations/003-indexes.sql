-- Gives every data table (a table with the columns 乡镇 and 学校) an index on (乡镇, 学校), in
-- place and repeatably. A school's report deletes and reads its rows by township and school;
-- without the index every report scans the whole table and two schools' reports lock each
-- other's rows. Adding an index changes no row, no column and no "SELECT *". Tables the program
-- creates get the same index when they are made. Accepted by MariaDB 10.3 and later and by
-- MySQL 5.7 and 8.0. Applied by `tarnwell --migrate`; safe to run again.
DROP PROCEDURE IF EXISTS `tarnwell_town_school_index`;
DELIMITER //
CREATE PROCEDURE `tarnwell_town_school_index`()
BEGIN
  DECLARE t VARCHAR(64) DEFAULT NULL;
  DECLARE town_part VARCHAR(80);
  DECLARE school_part VARCHAR(80);
  REPEAT
    SET t = NULL;
    -- One table without the index at a time: each ALTER changes what information_schema shows.
    -- A text column is indexed by its first 50 characters, a short one whole.
    SELECT town.TABLE_NAME,
           IF(town.DATA_TYPE LIKE '%text' OR town.DATA_TYPE LIKE '%blob'
              OR (town.DATA_TYPE IN ('char', 'varchar', 'binary', 'varbinary') AND town.CHARACTER_MAXIMUM_LENGTH > 50),
              '`乡镇`(50)', '`乡镇`'),
           IF(school.DATA_TYPE LIKE '%text' OR school.DATA_TYPE LIKE '%blob'
              OR (school.DATA_TYPE IN ('char', 'varchar', 'binary', 'varbinary') AND school.CHARACTER_MAXIMUM_LENGTH > 50),
              '`学校`(50)', '`学校`')
      INTO t, town_part, school_part
      FROM information_schema.COLUMNS town
      JOIN information_schema.COLUMNS school
        ON school.TABLE_SCHEMA = town.TABLE_SCHEMA AND school.TABLE_NAME = town.TABLE_NAME
           AND school.COLUMN_NAME = '学校'
      JOIN information_schema.TABLES tb
        ON tb.TABLE_SCHEMA = town.TABLE_SCHEMA AND tb.TABLE_NAME = town.TABLE_NAME AND tb.TABLE_TYPE = 'BASE TABLE'
     WHERE town.TABLE_SCHEMA = DATABASE() AND town.COLUMN_NAME = '乡镇'
       AND NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS s
                        WHERE s.TABLE_SCHEMA = town.TABLE_SCHEMA AND s.TABLE_NAME = town.TABLE_NAME
                          AND s.INDEX_NAME = 'town_school')
     ORDER BY town.TABLE_NAME
     LIMIT 1;
    IF t IS NOT NULL THEN
      SET @tarnwell_ddl = CONCAT('ALTER TABLE `', REPLACE(t, '`', '``'), '` ADD INDEX `town_school` (',
                                 town_part, ',', school_part, ')');
      PREPARE add_index FROM @tarnwell_ddl;
      EXECUTE add_index;
      DEALLOCATE PREPARE add_index;
    END IF;
  UNTIL t IS NULL END REPEAT;
  SET @tarnwell_ddl = NULL;
END //
DELIMITER ;
CALL `tarnwell_town_school_index`();
DROP PROCEDURE `tarnwell_town_school_index`;
