"""Alarm programs of the simulated controller, and the services of an audit server.

  cgi-bin/alarm.exe?list=L&action=...        first generation: configNSta, loadDefOverview,
                                             loadHistory, acknowledge, delete, clearLogFiles,
                                             reinitAlarming
  cgi-bin/alarm2.exe?cgiVer=2&list=L&action=...  second generation: sta, ldef, lhis, ack, del
  cgi-bin/readTimestamp.exe                  -> the controller's seconds since 1970
  cgi-bin/AuditTrail.exe (POST)              -> "Done. <n> items" for an audit document

Every list has 12 current alarms (type ids 1 to 12, group 1 = type id % 3, priority = type id)
and a history of 30 lines (item ids 1 to 30, type id (item id - 1) % 12 + 1). Odd type ids are
on, even ones came and went. Acknowledging sets the flag of the lines it names and counts the
list's change id up; deleting removes them. List LBIG is L1 that claims a history of 2^31 - 1
lines. List L3 answers the second generation in protocol version 2.01: its lines carry groups 4
to 10 and each alarm's message (MESSAGES). Unknown lists answer "-12".
"""
import threading
import urllib.parse

BASE_TIME = 0x5F000000
MESSAGES = ["Flow temperature high", "Flow temperature low", "Pressure high", "Pressure low",
            "Tank level high", "Tank level low", "Pump 1 overload", "Pump 2 overload", "Burner fault",
            "Flame lost", "Fuel valve open too long", "Boiler house door open"]
BLOCK_LIMIT = 50
lock = threading.Lock()
lists = {}


def make_list():
    overview = [{"item": t, "type": t, "count": t, "on": BASE_TIME + t * 60,
                 "off": 0 if t % 2 else BASE_TIME + t * 60 + 30, "ack": 0} for t in range(1, 13)]
    history = [{"item": i, "type": (i - 1) % 12 + 1, "count": 1, "on": BASE_TIME + i * 60,
                "off": 0 if i % 2 else BASE_TIME + i * 60 + 30, "ack": 0} for i in range(1, 31)]
    return {"overview": overview, "history": history, "change": 1}


def get_list(name):
    if name not in ("L1", "L2", "L3", "LBIG"):
        return None
    if name not in lists:
        lists[name] = make_list()
    return lists[name]


def line1(kind, a):
    if kind == "overview":
        return "%d;%d;%x;%x;%d" % (a["type"], a["count"], a["on"], a["off"], a["ack"])
    return "%d;%d;%x;%x;%d" % (a["item"], a["type"], a["on"], a["off"], a["ack"])


def line2(kind, a, wide=False):
    first = a["count"] if kind == "overview" else a["item"]
    t = a["type"]
    line = "%d;%d;%d;%d;%d;%d;%x;0;%x;0;%d" % (first, t, t % 3, 0, 0, t, a["on"], a["off"], a["ack"])
    if wide:  # protocol 2.01: groups 4 to 10, then the message
        line += ";0" * 7 + ";" + MESSAGES[(t - 1) % len(MESSAGES)]
    return line


def matches(a, q):
    tids = q.get("TID", q.get("filterTID", [""]))[0]
    if tids and tids != "0":
        wanted = set(int(x) for x in tids.split(",") if x.strip().isdigit())
        if a["type"] not in wanted:
            return False
    return True


def select(l, q, key, value):
    field = {"type": "type", "TID": "type", "item": "item", "grp1": None, "prio": "type"}.get(key)
    hits = []
    for kind in ("overview", "history"):
        for a in l[kind]:
            if key == "all" or (field and str(a[field]) == value) or (key == "grp1" and str(a["type"] % 3) == value):
                hits.append((kind, a))
    return hits


def handle(handler, base, query, body):
    if base == "readTimestamp":
        import time
        handler.answer(200, "%d" % int(time.time()))
        return True
    if base == "AuditTrail":
        text = body.decode("utf-8", "replace")
        handler.answer(200, "Done. %d items" % text.count("<i>"))
        return True
    if base not in ("alarm", "alarm2"):
        return False
    two = base == "alarm2"
    q = urllib.parse.parse_qs(query, keep_blank_values=True)
    action = q.get("action", [""])[0]
    with lock:
        l = get_list(q.get("list", [""])[0])
        if l is None:
            handler.answer(200, "-12")
            return True
        wide = two and q.get("list", [""])[0] == "L3"
        if action in ("configNSta", "sta"):
            claimed = 2147483647 if q.get("list", [""])[0] == "LBIG" else len(l["history"])
            version = "2.01" if wide else "2.00" if two else "1.01"
            text = "%s;%d;0;%d;%d;%d" % (version, len(l["overview"]), claimed, BLOCK_LIMIT, l["change"])
            handler.answer(200, ("ALARM STATUS\n" + text) if two else text)
            return True
        if action in ("loadDefOverview", "ldef", "loadHistory", "lhis"):
            kind = "overview" if action in ("loadDefOverview", "ldef") else "history"
            rows = [a for a in l[kind] if matches(a, q)]
            start = int(q.get("startLine", ["0"])[0])
            end = int(q.get("endLine", ["0"])[0])
            block = rows[start:end + 1]
            lines = [line2(kind, a, wide) if two else line1(kind, a) for a in block]
            lines.append("end" if end + 1 >= len(rows) else "Done")
            head = ("ALARM BLOCK\n0;%d\n" % len(rows)) if two else ""
            handler.answer(200, head + "\n".join(lines) + "\n")
            return True
        if action in ("acknowledge", "ack", "delete", "del"):
            if q.get("completList", q.get("all", [""]))[0] == "1":
                hits = select(l, q, "all", "")
            else:
                hits = []
                for key in ("item", "type", "TID", "grp1", "prio"):
                    if key in q:
                        hits += select(l, q, key, q[key][0])
            for kind, a in hits:
                if action.startswith("ack"):
                    a["ack"] = 1
                elif a in l[kind]:
                    l[kind].remove(a)
            l["change"] += 1
            handler.answer(200, "Done.")
            return True
        if action in ("clearLogFiles", "reinitAlarming"):
            if action == "clearLogFiles":
                l["history"] = []
            l["change"] += 1
            handler.answer(200, "Done.")
            return True
    handler.answer(200, "-5")
    return True
