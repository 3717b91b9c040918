#!/usr/bin/env python3
"""A controller whose pages are web services (start-page parameter TargetTypeNr 120): each TEQ
page P has a value page "P_xml.htm" beside it.

  GET /<folder>/P_xml.htm          every value as an item list:
      <body><version>1.2</version><item_list_size>N</item_list_size><item_list>
      <i><n>NAME</n><v>VALUE</v></i>...</item_list></body>
  GET /<folder>/P_xml.htm?NAME=VALUE&R   stores VALUE (form-encoded, '+' a blank) and answers
      "Done."; R is a number the client adds so that no cache answers for the server
Pages and other files come from --root. A value request for another name than "_xml.htm", a
write without its number or a POST is answered 400.
"""
import re
import sys
import urllib.parse
from xml.sax.saxutils import escape

import peer_base

NUMBER = re.compile(r"^[0-9]+$")


def protocol(server, method, path, headers, body):
    page, _, query = path.partition("?")
    if not page.endswith("_xml.htm"):
        return None
    if method != "GET":
        raise peer_base.Bad("value pages take GET only")
    if query:
        pair, amp, number = query.rpartition("&")
        name, eq, value = pair.partition("=")
        if not amp or not eq or not NUMBER.match(number):
            raise peer_base.Bad("a write is NAME=VALUE&NUMBER: " + query)
        server.values[urllib.parse.unquote_plus(name)] = urllib.parse.unquote_plus(value)
        server.state.setdefault("writes", []).append(page)
        return 200, b"Done."
    items = "".join("<i><n>%s</n><v>%s</v></i>" % (escape(n), escape(v)) for n, v in sorted(server.values.items()))
    server.state.setdefault("reads", []).append(page)
    text = ("<body><version>1.2</version><item_list_size>%d</item_list_size><item_list>%s</item_list></body>"
            % (len(server.values), items))
    return 200, text.encode("utf-8"), "text/xml"


def control(server, name, value):
    # "__reads" and "__writes": the value pages asked for, "|"-separated.
    if name in ("__reads", "__writes"):
        return "|".join(server.state.get(name[2:], []))
    if value is not None:
        server.values[name] = value
    return server.values.get(name, "")


if __name__ == "__main__":
    peer_base.CONTROL = control
    peer_base.IS_PAGE = lambda path: path.endswith((".teq", ".html", ".tcr"))
    sys.exit(peer_base.run(protocol))
