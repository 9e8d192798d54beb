#!/usr/bin/env python3
"""Writes sql/demo.sql, the demo data loaded after sql/schema.sql by `scripts/db reset`.

    python3 sql/make_demo.py          # rewrites sql/demo.sql next to this script

All people, villages, schools and townships are invented. The output is deterministic
(fixed seed, no iteration over sets) and every character in it exists in GBK.
"""
import os
import random

SEED = 20240901
rng = random.Random(SEED)

# ---------------------------------------------------------------- vocabulary
KEYWORDS = ["文本类型", "身份证不重复", "身份证", "学段", "年级", "数值", "非空", "贫困类型"]
POVERTY = ["一建档立卡经济困难学生", "二家庭经济困难残疾学生", "三农村低保家庭学生",
           "四农村特困救助供养学生", "五城镇低保家庭学生", "六建档立卡家庭表外学生",
           "七大病(癌症)家庭学生"]
GRADES = ["学前", "小学一年级", "小学二年级", "小学三年级", "小学四年级", "小学五年级",
          "小学六年级", "初中一年级", "初中二年级", "初中三年级", "高一", "高二", "高三",
          "中职一", "中职二", "中职三"]
STAGES = ["学前", "小学", "初中", "高中", "中职"]

WEIGHTS = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
CHECK = "10X98765432"


def check_char(first17):
    total = sum((ord(ch) - 48) * w for ch, w in zip(first17, WEIGHTS))
    return CHECK[total % 11]


def is_valid_id(text):
    if len(text) != 18:
        return False
    total = sum((ord(ch) - 48) * w for ch, w in zip(text[:17], WEIGHTS))
    return total >= 0 and text[17] == CHECK[total % 11]


# ---------------------------------------------------------------- units
# township -> (password, [(school, password, kind)], villages)
# kind: 园 kindergarten, 小 primary, 初 junior middle, 九 primary+junior, 高 senior, 职 vocational
TOWNSHIPS = [
    ("zu", "zu2024", [
        ("vu", "vu123", "九"),
        ("石门小学", "shimen123", "小"),
        ("枫林中学", "fenglin123", "初"),
        ("杉木幼儿园", "shanmu123", "园"),
    ], ["上坪村", "下坪村", "石门村", "杉木村", "枫树村", "龙潭村", "白岩村"]),
    ("城关镇", "chengguan2024", [
        ("城关高级中学", "chenggao123", "高"),
        ("县职业中专", "zhizhuan123", "职"),
        ("城关第一小学", "chengxiao123", "小"),
    ], ["东门社区", "西街社区", "桃花村", "新桥村", "河口村"]),
    ("青石镇", "qingshi2024", [
        ("青石镇中心小学", "qingxiao123", "小"),
        ("青石镇中学", "qingzhong123", "初"),
    ], ["青石村", "茶园村", "竹林村", "大坳村", "黄泥村", "长冲村"]),
    ("柳溪乡", "liuxi2024", [
        ("柳溪乡中心小学", "liuxiao123", "小"),
        ("柳溪幼儿园", "liuyou123", "园"),
    ], ["柳溪村", "鹅公村", "高桥村", "田心村", "望云村"]),
    ("南岭镇", "nanling2024", [
        ("南岭镇中心小学", "nanxiao123", "小"),
        ("南岭镇中学", "nanzhong123", "初"),
    ], ["南岭村", "松山村", "水口村", "梨树村", "金鸡村", "岩门村"]),
]

# grade list per school kind
KIND_GRADES = {
    "园": ["学前"],
    "小": GRADES[1:7],
    "初": GRADES[7:10],
    "九": GRADES[1:10],
    "高": GRADES[10:13],
    "职": GRADES[13:16],
}


def stage_of(grade):
    if grade == "学前":
        return "学前"
    if grade.startswith("小学"):
        return "小学"
    if grade.startswith("初中"):
        return "初中"
    if grade.startswith("高"):
        return "高中"
    return "中职"


def birth_year_of(grade):
    """Age fitting the grade in the autumn term of 2024."""
    if grade == "学前":
        return rng.choice([2019, 2020, 2021])
    idx = GRADES.index(grade)          # 小学一年级 = 1 ... 高三 = 12
    if idx >= 13:                      # 中职 like 高
        idx -= 3
    return 2018 - idx + 1 - rng.choice([0, 1])


# ---------------------------------------------------------------- people
SURNAMES = list("王李张刘陈杨黄赵吴周徐孙马朱胡郭何林罗高郑梁谢唐许邓冯韩曹曾彭肖蔡潘田董袁于余叶蒋杜苏魏程吕丁沈任姚卢傅钟姜崔谭廖范汪陆金石戴贾韦夏邱方侯邹熊孟秦白江阎薛尹段雷黎史龙陶贺顾毛郝龚邵万钱严覃武")
MALE = list("伟强磊军勇杰涛明超刚平辉鹏华飞鑫波斌宇浩凯健俊帆帅旭宁龙林阳晨博文轩睿泽豪宏志诚毅锋亮")
FEMALE = list("芳娜敏静丽艳娟霞秀英慧琳雪玲婷倩颖洁梅兰琴云莉萍燕红娇丹欣怡悦涵萱彤瑶佳雨妍")
COUNTY = "431099"      # invented county code
NEIGHBOUR = ["431023", "431128", "430522"]

used_ids = []
used_id_set = {}


def make_id(year, male, region=COUNTY):
    while True:
        month = rng.randint(1, 12)
        day = rng.randint(1, 28)
        seq = rng.randint(0, 99)
        sex = rng.choice([1, 3, 5, 7, 9]) if male else rng.choice([0, 2, 4, 6, 8])
        first17 = "%s%04d%02d%02d%02d%d" % (region, year, month, day, seq, sex)
        full = first17 + check_char(first17)
        if full not in used_id_set:
            used_id_set[full] = True
            used_ids.append(full)
            return full


def make_name(surname, male, two=None):
    pool = MALE if male else FEMALE
    if two is None:
        two = rng.random() < 0.7
    given = rng.choice(pool) + (rng.choice(pool) if two else "")
    return surname + given


# ---------------------------------------------------------------- registry
# Households of the county registry: a head, often a spouse, children and sometimes a grandparent.
registry = []          # (township, village, name, id)
children = {}          # township -> list of (village, name, id, birth year, male)

townships = [t[0] for t in TOWNSHIPS]
villages = {t[0]: t[3] for t in TOWNSHIPS}
REGISTRY_SIZE = 1000

while len(registry) < REGISTRY_SIZE:
    town = rng.choice(townships)
    village = rng.choice(villages[town])
    surname = rng.choice(SURNAMES)
    head_year = rng.randint(1968, 1992)
    members = []
    head_male = rng.random() < 0.85
    members.append((make_name(surname, head_male), make_id(head_year, head_male), None))
    if rng.random() < 0.8:
        sp_male = not head_male
        sp_region = rng.choice(NEIGHBOUR) if rng.random() < 0.3 else COUNTY
        members.append((make_name(rng.choice(SURNAMES), sp_male),
                        make_id(head_year + rng.randint(-3, 3), sp_male, sp_region), None))
    for _ in range(rng.choice([0, 1, 1, 2, 2, 2, 3])):
        year = rng.randint(head_year + 20, min(head_year + 36, 2021))
        c_male = rng.random() < 0.52
        name = make_name(surname, c_male)
        cid = make_id(year, c_male)
        members.append((name, cid, (year, c_male)))
    if rng.random() < 0.25:
        g_male = rng.random() < 0.4
        members.append((make_name(surname if g_male else rng.choice(SURNAMES), g_male, True),
                        make_id(rng.randint(1940, 1958), g_male), None))
    for name, pid, child in members:
        if len(registry) >= REGISTRY_SIZE:
            break
        registry.append((town, village, name, pid))
        if child is not None:
            children.setdefault(town, []).append((village, name, pid, child[0], child[1]))

# ---------------------------------------------------------------- students


def grade_for_year(kind, year):
    """A grade of the school kind fitting the birth year, or None."""
    fitting = [g for g in KIND_GRADES[kind]
               if g != "学前" and 2018 - (GRADES.index(g) - (3 if GRADES.index(g) >= 13 else 0)) + 1 - year in (0, 1)]
    if kind == "园" and year >= 2019:
        return "学前"
    return rng.choice(fitting) if fitting else None


def registry_student(town, kind, taken):
    """A child of a registered household of the township that fits the school, or None."""
    pool = [c for c in children.get(town, []) if c[2] not in taken]
    rng.shuffle(pool)
    for village, name, pid, year, male in pool:
        grade = grade_for_year(kind, year)
        if grade:
            taken[pid] = True
            return name, pid, grade, male
    return None


def new_student(kind):
    grade = rng.choice(KIND_GRADES[kind])
    male = rng.random() < 0.52
    return make_name(rng.choice(SURNAMES), male), make_id(birth_year_of(grade), male), grade, male


PHONE_PREFIX = ["138", "139", "136", "150", "151", "158", "182", "187", "133", "153", "177", "180", "189"]


def phone():
    return rng.choice(PHONE_PREFIX) + "%08d" % rng.randint(0, 99999999)


AMOUNT = {"学前": "1000", "小学": "625", "初中": "625", "高中": "1250", "中职": "1000"}


def pick_category(from_registry):
    if from_registry:
        return POVERTY[0] if rng.random() < 0.85 else POVERTY[5]
    return rng.choice(POVERTY[1:5] + POVERTY[1:5] + POVERTY[6:])


def build_students(per_school, registry_share, taken):
    """Rows per school: dicts with name, id, grade, male, category, registry flag."""
    out = []
    for town, _tpw, schools, _v in TOWNSHIPS:
        for school, _pw, kind in schools:
            count = per_school.get(school, 0)
            for _ in range(count):
                st = None
                if rng.random() < registry_share:
                    st = registry_student(town, kind, taken)
                from_reg = st is not None
                if st is None:
                    st = new_student(kind)
                name, pid, grade, male = st
                out.append({"town": town, "school": school, "name": name, "id": pid,
                            "grade": grade, "male": male,
                            "category": pick_category(from_reg), "registry": from_reg})
    return out


# Table 1: the autumn-term aid list, all school kinds.
taken1 = {}
T1_COUNTS = {"vu": 12, "石门小学": 6, "枫林中学": 6, "杉木幼儿园": 4, "城关高级中学": 6,
             "县职业中专": 5, "城关第一小学": 4, "青石镇中心小学": 6, "青石镇中学": 5,
             "柳溪乡中心小学": 5, "柳溪幼儿园": 3, "南岭镇中心小学": 5, "南岭镇中学": 4}
students1 = build_students(T1_COUNTS, 0.6, taken1)

def row1(s):
    stage = stage_of(s["grade"])
    return {
        "姓名": s["name"],
        "身份证号": s["id"],
        "性别": "男" if s["male"] else "女",
        "学段": stage,
        "年级": s["grade"],
        "资助类别": s["category"],
        "资助金额": AMOUNT[stage],
        "监护人": make_name(s["name"][0], rng.random() < 0.6),
        "联系电话": phone(),
    }


rows1 = [row1(s) for s in students1]
by_school1 = {}
for s, r in zip(students1, rows1):
    by_school1.setdefault(s["school"], []).append(r)

# Deliberate faults, so that the checks have something to show.
vu1 = by_school1["vu"]
vu1[3]["身份证号"] = vu1[3]["身份证号"][:17] + ("0" if vu1[3]["身份证号"][17] != "0" else "1")  # wrong check character
vu1[7]["身份证号"] = vu1[2]["身份证号"]                                                      # same ID twice in vu
vu1[5]["年级"] = "初一"                                                                       # not in the grade list
vu1[9]["资助类别"] = "低保户"                                                                 # not in the category list
vu1[10]["姓名"] = ""                                                                          # required column empty
shimen1 = by_school1["石门小学"]
shimen1[1]["身份证号"] = shimen1[1]["身份证号"][:17]                                          # 17 characters
shimen1[4]["年级"] = "小学三年级 "                                                            # trailing blank
qx1 = by_school1["青石镇中心小学"]
qx1[2]["身份证号"] = qx1[2]["身份证号"][:6] + qx1[2]["身份证号"][8:17]                        # 15-character old style
qx1[4]["学段"] = "初级中学"                                                                   # not in the stage list
nz1 = by_school1["南岭镇中学"]
nz1[1]["资助类别"] = "建档立卡"                                                               # not in the category list

# A valid ID with a lower-case x (passes once upper-cased) in a table-1 row.
def x_id(year, male):
    while True:
        pid = make_id(year, male)
        if pid.endswith("X"):
            return pid[:17] + "x"


lx = by_school1["柳溪乡中心小学"][0]
lx["身份证号"] = x_id(int(lx["身份证号"][6:10]), lx["性别"] == "男")

# One pupil whose name in the registry differs by a character from the name in the table.
for s, r in zip(students1, rows1):
    if s["registry"] and s["school"] == "vu" and r["身份证号"] == s["id"] and r["姓名"] == s["name"]:
        for i, reg in enumerate(registry):
            if reg[3] == s["id"]:
                other = [c for c in (MALE if s["male"] else FEMALE) if c != reg[2][-1]]
                registry[i] = (reg[0], reg[1], reg[2][:-1] + rng.choice(other), reg[3])
                RENAMED = (r["姓名"], registry[i][2])
                break
        break

HEADERS1 = [("姓名", "非空"), ("身份证号", "身份证不重复"), ("性别", "文本类型"), ("学段", "学段"),
            ("年级", "年级"), ("资助类别", "贫困类型"), ("资助金额", "数值"), ("监护人", "文本类型"),
            ("联系电话", "文本类型")]

# Table 2: nutrition meal subsidy, compulsory-education schools only; many pupils also in table 1.
HEADERS2 = [("学生姓名", "非空"), ("证件号码", "身份证"), ("就读年级", "年级"), ("困难类型", "贫困类型"),
            ("补助天数", "数值"), ("补助金额", "数值"), ("备注", "文本类型")]
T2_SCHOOLS = {"vu": 10, "石门小学": 5, "枫林中学": 4, "城关第一小学": 4, "青石镇中心小学": 5,
              "青石镇中学": 4, "柳溪乡中心小学": 4, "南岭镇中心小学": 4, "南岭镇中学": 3}
REMARKS = ["", "", "", "", "住校", "走读", "留守儿童", "随祖父母生活", "单亲家庭"]
by_school2 = {}
taken2 = dict(taken1)
for town, _tpw, schools, _v in TOWNSHIPS:
    for school, _pw, kind in schools:
        want = T2_SCHOOLS.get(school, 0)
        if not want:
            continue
        rows = []
        again = [s for s, r in zip(students1, rows1)
                 if s["school"] == school and is_valid_id(r["身份证号"]) and r["姓名"]
                 and r["年级"] in GRADES and r["资助类别"] in POVERTY]
        for s in again[: want // 2]:
            rows.append((s["name"], s["id"], s["grade"], s["category"]))
        while len(rows) < want:
            st = registry_student(town, kind, taken2) if rng.random() < 0.4 else None
            cat = pick_category(st is not None)
            if st is None:
                st = new_student(kind)
            rows.append((st[0], st[1], st[2], cat))
        out = []
        for name, pid, grade, cat in rows:
            days = rng.choice([100, 100, 100, 98, 95, 90])
            out.append({"学生姓名": name, "证件号码": pid, "就读年级": grade, "困难类型": cat,
                        "补助天数": str(days), "补助金额": str(days * 5), "备注": rng.choice(REMARKS)})
        by_school2[school] = out

vu2 = by_school2["vu"]
vu2[6]["证件号码"] = vu2[6]["证件号码"][:16] + "%d" % ((int(vu2[6]["证件号码"][16]) + 2) % 10) + vu2[6]["证件号码"][17]  # digit changed, check fails
nx2 = by_school2["南岭镇中心小学"]
nx2[2]["就读年级"] = "五年级"
nx2[2]["备注"] = "年级待核实"

# Hidden table: last year's list, archived.
HEADERS3 = [("姓名", "非空"), ("身份证号", "身份证不重复"), ("年级", "年级"), ("资助类别", "贫困类型"),
            ("资助金额", "数值")]
PREVIOUS = {"小学二年级": "小学一年级", "小学三年级": "小学二年级", "小学四年级": "小学三年级",
            "小学五年级": "小学四年级", "小学六年级": "小学五年级", "初中二年级": "初中一年级",
            "初中三年级": "初中二年级", "高二": "高一", "高三": "高二", "中职二": "中职一", "中职三": "中职二"}
by_school3 = {}
for s, r in zip(students1, rows1):
    if s["grade"] in PREVIOUS and is_valid_id(r["身份证号"]) and r["姓名"] and s["school"] in (
            "vu", "枫林中学", "城关高级中学", "青石镇中学", "南岭镇中学"):
        grade = PREVIOUS[s["grade"]]
        by_school3.setdefault(s["school"], []).append({
            "姓名": s["name"], "身份证号": s["id"], "年级": grade, "资助类别": s["category"],
            "资助金额": AMOUNT[stage_of(grade)]})

# ---------------------------------------------------------------- SQL output
TABLE1 = "表_2024年秋季学期资助名单"
TABLE2 = "表_营养餐补助（2024秋）"
TABLE3 = "表_2023年秋季学期资助名单（已归档）"
school_town = {sc[0]: t[0] for t in TOWNSHIPS for sc in t[2]}


def q(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def create_statements(table, headers):
    data = "CREATE TABLE %s (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text," % table
    data += "".join("%s  text," % h for h, _ in headers)
    data += "PRIMARY KEY ( id ));"
    info = "CREATE TABLE %sinfo (" % table + ",".join("%s text" % h for h, _ in headers) + ");"
    fill = ("INSERT INTO %sinfo(" % table + ",".join(h for h, _ in headers) + ") VALUE("
            + ",".join("'%s'" % k for _, k in headers) + ");")
    return [data, info, fill]


def insert_rows(table, headers, by_school):
    """One statement per school, as a report of that school would write them."""
    out = []
    cols = ["乡镇", "学校"] + [h for h, _ in headers]
    for town, _tpw, schools, _v in TOWNSHIPS:
        for school, _pw, _k in schools:
            rows = by_school.get(school)
            if not rows:
                continue
            values = ",\n".join("(" + ",".join(q(v) for v in [town, school] + [r[h] for h, _ in headers]) + ")"
                                for r in rows)
            out.append("INSERT INTO %s (%s) VALUES\n%s;" % (table, ",".join(cols), values))
    return out


def count(by_school):
    return sum(len(v) for v in by_school.values())


NOTICE = "\r\n".join([
    "填表说明（2024年秋季学期）",
    "",
    "一、各学校请于10月15日前在本系统中上报《2024年秋季学期资助名单》和《营养餐补助（2024秋）》。",
    "二、身份证号必须填写18位，末位为x的请填写大写X；同一学校内同一身份证号不得重复填报。",
    "三、学段、年级、资助类别请在下拉列表中选择，不要自行输入其它写法。",
    "四、资助金额只填数字，不带“元”字；学前、中职每生每学期1000元，小学、初中625元，高中1250元。",
    "五、上报后将覆盖本校此前上报的全部数据，请一次性上报完整名单。",
    "六、可使用“建档立卡比对”核对学生是否在全县建档立卡扶贫库中，姓名或证件号码不一致的请核实后更正。",
    "",
    "县教育局学生资助管理中心  联系电话：0000-1234567",
])

units_comment = []
for town, tpw, schools, _v in TOWNSHIPS:
    units_comment.append("--   township %s: password %s" % (town, tpw))
    for school, spw, _k in schools:
        units_comment.append("--     school %s (of %s): password %s" % (school, town, spw))

registry_ids = {r[3]: True for r in registry}
in_registry1 = sum(1 for rows in by_school1.values() for r in rows if r["身份证号"] in registry_ids)
in_registry2 = sum(1 for rows in by_school2.values() for r in rows if r["证件号码"] in registry_ids)

lines = []
lines.append("SET NAMES utf8mb4;")
lines.append("""
-- Tarnwell demo data. Generated by sql/make_demo.py (seed %d); edit the script, not this file.
-- Loaded by `scripts/db reset` after sql/schema.sql into a gbk database. All people, places
-- and units are invented.
--
-- Units and their passwords (each password belongs to exactly one unit of its table):
%s
-- Each unit logs in as its own server account, which sql/setup/units.sql makes with the
-- password listed here: a township administrator chooses the township and types its password,
-- a school reporter the township, the school and the school's password. The county
-- administrator's password (county579 in the demo) is the one scripts/demo gives the set-up.
--
-- Data tables (listed in tablename) and the type of each column:
--   %s (%d rows)
--     %s
--   %s (%d rows)
--     %s
-- Hidden table (listed in tablebak only):
--   %s (%d rows)
--     %s
--
-- Rows that the checks should flag: in vu an ID with a wrong check character, one ID entered
-- twice, the grade 初一, the category 低保户 and an empty name; in 石门小学 a 17-character ID and
-- the grade "小学三年级 " with a trailing blank; in 青石镇中心小学 a 15-character ID and the stage
-- 初级中学; in 南岭镇中学 the category 建档立卡. In 柳溪乡中心小学 one valid ID ends in a lower-case
-- x. In the meal table one ID of vu has a changed digit and 南岭镇中心小学 has the grade 五年级.
--
-- Registry 全县建档立卡扶贫库: %d people of registered households; %d IDs of the first table and
-- %d of the meal table are found there. The vu pupil %s is registered under the name %s.
""" % (SEED, "\n".join(units_comment),
       TABLE1, count(by_school1), ", ".join("%s %s" % hk for hk in HEADERS1),
       TABLE2, count(by_school2), ", ".join("%s %s" % hk for hk in HEADERS2),
       TABLE3, count(by_school3), ", ".join("%s %s" % hk for hk in HEADERS3),
       len(registry), in_registry1, in_registry2, RENAMED[0], RENAMED[1]))

lines.append("-- Accounts")
lines.append("INSERT INTO tows_account (account,password) VALUES\n"
             + ",\n".join("(%s,%s)" % (q(t), q(p)) for t, p, _s, _v in TOWNSHIPS) + ";")
lines.append("INSERT INTO school_account (townsname,account,password) VALUES\n"
             + ",\n".join("(%s,%s,%s)" % (q(t), q(s), q(p)) for t, _tp, ss, _v in TOWNSHIPS for s, p, _k in ss)
             + ";")

lines.append("\n-- Notice")
lines.append("UPDATE note SET note=%s;" % q(NOTICE).replace("\r\n", "\\r\\n"))

for table, headers, by_school, listed in ((TABLE1, HEADERS1, by_school1, True),
                                          (TABLE2, HEADERS2, by_school2, True),
                                          (TABLE3, HEADERS3, by_school3, False)):
    lines.append("\n-- %s" % table)
    lines.extend(create_statements(table, headers))
    if listed:
        lines.append("INSERT INTO tablename(Name)  VALUE(%s);" % q(table))
    else:
        lines.append("INSERT INTO tablebak VALUES (%s);" % q(table))
    lines.extend(insert_rows(table, headers, by_school))

lines.append("\n-- Registry of registered poor households")
for start in range(0, len(registry), 250):
    chunk = registry[start:start + 250]
    lines.append("INSERT INTO 全县建档立卡扶贫库 (乡镇,行政村,姓名,证件号码) VALUES\n"
                 + ",\n".join("(" + ",".join(q(v) for v in r) + ")" for r in chunk) + ";")

text = "\n".join(lines) + "\n"
text.encode("gbk")      # raises if a character has no GBK code
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.sql")
with open(path, "w", encoding="utf-8", newline="\n") as f:
    f.write(text)
print("wrote %s: %d registry rows, tables %d/%d/%d rows" % (
    path, len(registry), count(by_school1), count(by_school2), count(by_school3)))
