"""The sample library that the local sites serve.

Every text here is made up for Quirevale's tests: a handful of written books (one of 25 chapters for downloads),
a generated series that fills several result pages, and one long book of
3,200 chapters. Chapter text is generated on demand from the book and the
chapter number, so the same address always gives the same page.
"""

import datetime
import random

# Words and phrases the chapter generator strings together.
_SUBJECTS = [
    "老船夫", "她", "他", "少年", "守灯人", "邮差", "雾里的旅人", "巷口的猫", "那封信", "钟楼",
    "旧书店的店主", "河对岸的人", "风", "远处的汽笛", "半截蜡烛", "小镇", "祖母", "我们",
]
_VERBS = [
    "慢慢走过", "望着", "想起", "收起", "推开", "等待着", "听见了", "绕过", "轻轻放下", "记住了",
    "回到", "数着", "握紧", "穿过", "擦亮", "翻开",
]
_OBJECTS = [
    "湿漉漉的石阶", "那盏昏黄的灯", "一页泛黄的地图", "码头上的木箱", "窗台上的雨", "山路尽头的亭子",
    "褪色的船票", "桥下的流水", "深夜的车站", "一杯凉掉的茶", "旧时的约定", "满天的星",
    "院子里的桂花", "锈迹斑斑的钥匙", "没有寄出的信", "海面上的月光",
]
_TAILS = [
    "，像是在等一个迟到的消息", "，什么也没有说", "，心里忽然安静下来", "，仿佛一切都还来得及",
    "，脚步比来时更轻", "，直到天色渐渐亮起", "，然后转身离开", "，嘴角带着一点笑意",
    "，却没有回头", "，风把衣角吹得很高", "",
]
_TITLE_WORDS = [
    "雨夜", "归途", "灯下", "旧信", "渡口", "远行", "晨雾", "钟声", "夜航", "山风", "故人",
    "长街", "星火", "潮汐", "回声", "初雪", "河灯", "迷途", "灯塔", "重逢",
]


class Book:
    """One book as every site shows it; `number` is its place in the library."""

    def __init__(self, number, name, author, genre, status, intro, chapters, cover, stamp_kind,
                 updated):
        self.number = number
        self.name = name
        self.author = author
        self.genre = genre
        self.status = status
        self.intro = intro
        self.chapter_count = chapters
        self.cover = cover            # file name under covers/
        self.stamp_kind = stamp_kind  # "s", "ms" or "" (how Tanglebrook's search shows the time)
        self.updated = updated        # datetime.datetime in UTC+8, the sites' own time

    def chapter_title(self, n):
        rng = random.Random("title/%d/%d" % (self.number, n))
        return "第%d章 %s%s" % (n, rng.choice(_TITLE_WORDS), rng.choice(_TITLE_WORDS))

    def latest_title(self):
        return self.chapter_title(self.chapter_count)

    def paragraphs(self, n):
        """The chapter's paragraphs (plain text, no markup)."""
        rng = random.Random("text/%d/%d" % (self.number, n))
        out = []
        for _ in range(rng.randint(6, 10)):
            sentences = []
            for _ in range(rng.randint(2, 4)):
                sentences.append(rng.choice(_SUBJECTS) + rng.choice(_VERBS) + rng.choice(_OBJECTS)
                                 + rng.choice(_TAILS) + "。")
            out.append("".join(sentences))
        return out

    def updated_text(self):
        return self.updated.strftime("%Y-%m-%d %H:%M:%S")

    def epoch_seconds(self):
        tz = datetime.timezone(datetime.timedelta(hours=8))
        return int(self.updated.replace(tzinfo=tz).timestamp())


def _build():
    base = datetime.datetime(2024, 3, 5, 21, 14, 9)
    books = [
        Book(1, "雾港来信", "沈遥", "都市", "连载中",
             "雾港的邮局每天只开一个小时。沈家的小女儿在那里收到了一封写给十年后的信。",
             12, "cover0.jpg", "s", base),
        Book(2, "青石巷的猫", "顾南枝", "都市", "已完结",
             "一只不肯离开老巷的猫，和一群陆续搬走的邻居。",
             8, "cover3.png", "ms", base - datetime.timedelta(days=40, hours=3)),
        Book(3, "星河渡口", "林澈", "科幻", "连载中",
             "最后一班星际渡船停靠在边境港口，船上的领航员决定不再起航。",
             3200, "cover1.jpg", "s", base + datetime.timedelta(hours=5, minutes=2)),
        Book(4, "山海旧梦", "苏明远", "玄幻", "已完结",
             "山中的守灯人世代守着一盏不灭的灯，直到有人从海上来。",
             20, "cover4.png", "s", base - datetime.timedelta(days=400)),
        Book(5, "长夜灯火", "白露", "历史", "连载中",
             "一座边城，一个更夫，三十年里他记下了每一个长夜。",
             15, "cover2.jpg", "", base - datetime.timedelta(days=2)),
        # 25 chapters: downloads with batches of ten and a remainder.
        Book(6, "潮声二十五夜", "许青禾", "都市", "已完结",
             "海边小城的二十五个夜晚，每一夜都有人在码头等船。",
             25, "cover3.png", "s", base - datetime.timedelta(days=9, hours=6)),
    ]
    # A generated series: enough books under one keyword for several result pages.
    for i in range(1, 51):
        books.append(Book(100 + i, "旅人手记%d" % i, "言川", "游记", "已完结" if i % 3 else "连载中",
                          "旅人手记的第%d卷，写一路上遇见的人和事。" % i,
                          3 + i % 5, ["cover0.jpg", "cover3.png", "cover1.jpg"][i % 3],
                          "s" if i % 2 else "ms", base - datetime.timedelta(days=i, minutes=7 * i)))
    return books


BOOKS = _build()
BY_NUMBER = {b.number: b for b in BOOKS}


def search(keyword):
    """Books whose name or author holds the keyword, in library order."""
    if not keyword:
        return []
    return [b for b in BOOKS if keyword in b.name or keyword in b.author]
