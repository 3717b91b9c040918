"""Trend program of the simulated controller (cgi-bin/trend.exe or .cgi).

  trend.exe?trendsList=0&action=config          -> "2.01;SimTrends;<block size>;<trend count>"
  trend.exe?trendNr=N&action=configNSta         -> "1.00;<name>;1;0;0;10;<points>;<oldest hex>;<newest hex>"
  trend.exe?trendNr=N&action=loadTrend&...      -> up to one block of "<hex time>;<value>" lines after
                                                   lastLoadedTimestamp within the range, then "Done"
                                                   (more to come) or "End" (the trend's last block)
  trend.exe?trendsList=0&action=clearTrdLogFiles -> "Done"; the histories are emptied
  trend.exe?trendsList=0&action=reinitTrending  -> "Done"; the histories are recorded again
A trend number the controller does not know answers "-3". Histories: trend 1 "Temp" rises 0..99
and trend 2 "Press" falls 99..0, one point every 10 s from 1700000000 (100 points each).
"""
import urllib.parse

BLOCK = 30
START = 1700000000
STEP = 10
COUNT = 100


def _fresh():
    return {
        "1": ("Temp", [(START + i * STEP, str(i)) for i in range(COUNT)]),
        "2": ("Press", [(START + i * STEP, str(COUNT - 1 - i)) for i in range(COUNT)]),
    }


histories = _fresh()


def _hex(q, name, default):
    try:
        return int(q.get(name, [default])[0], 16)
    except ValueError:
        return int(default, 16)


def _load(q, points):
    kind = q.get("loadType", ["0"])[0]
    last = _hex(q, "lastLoadedTimestamp", "0")
    start = _hex(q, "startTimestamp", "0")
    end = _hex(q, "endTimestamp", "ffffffff")
    if kind == "3":  # the last n points up to the end
        n = int(q.get("nbrOfPoints", ["0"])[0])
        inside = [p for p in points if p[0] <= end][-n:] if n > 0 else []
    elif kind == "2":  # n points from the start
        n = int(q.get("nbrOfPoints", ["0"])[0])
        inside = [p for p in points if p[0] >= start][:n]
    else:
        inside = [p for p in points if start <= p[0] <= end]
    rest = [p for p in inside if p[0] > last]
    block = rest[:BLOCK]
    lines = "".join("%x;%s\n" % p for p in block)
    return lines + ("Done\n" if len(rest) > BLOCK else "End\n")


def handle(handler, base, query, body):
    global histories
    if base != "trend":
        return False
    q = urllib.parse.parse_qs(query, keep_blank_values=True)
    action = q.get("action", [""])[0]
    if action == "config":
        handler.answer(200, "2.01;SimTrends;%d;%d" % (BLOCK, len(histories)))
        return True
    if action == "clearTrdLogFiles":
        histories = {k: (n, []) for k, (n, _) in histories.items()}
        handler.answer(200, "Done.")
        return True
    if action == "reinitTrending":
        histories = _fresh()
        handler.answer(200, "Done.")
        return True
    trend = histories.get(q.get("trendNr", [""])[0])
    if trend is None:
        handler.answer(200, "-3")
        return True
    name, points = trend
    if action == "configNSta":
        oldest = points[0][0] if points else 0
        newest = points[-1][0] if points else 0
        handler.answer(200, "1.00;%s;1;0;0;10;%d;%x;%x" % (name, len(points), oldest, newest))
        return True
    if action == "loadTrend":
        handler.answer(200, _load(q, points))
        return True
    handler.answer(200, "-1")
    return True
