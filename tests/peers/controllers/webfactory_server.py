#!/usr/bin/env python3
"""A WebFactory server: the SOAP 1.1 service at /wfmobile/MainService.asmx.

  Connect                 answers ConnectResult 0 and a new SessionId
  ReadValuesToString      with a known SessionId: result 0, one <int> code per signal (1 for an
                          unknown one) and one <string> value per signal; an unknown session: 5
  WriteValueFromString    stores the value; result 0 (5 for an unknown session)
  RequestActionFromString the action of a tag: the value "action.<tag>" as "<id>;<text>"
                          (result 0), result 4 for a tag without one, 5 for an unknown session
mode=expire forgets every session once. SOAPAction must be the namespace, "/" and the operation
in quotes, and the body the client's exact envelope; anything else is answered 400.
"""
import itertools
import re
import sys
import xml.sax.saxutils as su

import peer_base

NS = "http://tempuri.org/webfactory/webservices"
HEAD = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
        'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xmlns:xsd="http://www.w3.org/2001/XMLSchema"><soap:Body>')
TAIL = "</soap:Body></soap:Envelope>"
SESSIONS = itertools.count(1001)


def unescape(text):
    return su.unescape(text, {"&quot;": '"', "&apos;": "'"})


def reply(body):
    return 200, (HEAD + body + TAIL).encode("utf-8"), "text/xml; charset=utf-8"


def protocol(server, method, path, headers, body):
    if path != "/wfmobile/MainService.asmx":
        return None
    text = body.decode("utf-8")
    if method != "POST" or headers.get("Content-Type") != "text/xml; charset=utf-8" \
            or not text.startswith(HEAD) or not text.endswith(TAIL):
        raise peer_base.Bad("envelope")
    inner = text[len(HEAD):-len(TAIL)]
    m = re.match(r'^<(\w+) xmlns="' + re.escape(NS) + '"', inner)
    if not m or headers.get("SOAPAction") != '"%s/%s"' % (NS, m.group(1)):
        raise peer_base.Bad("operation or SOAPAction")
    op = m.group(1)
    sessions = server.state.setdefault("sessions", set())
    if server.mode == "expire":
        sessions.clear()
        server.mode = ""
    if op == "Connect":
        if inner != '<Connect xmlns="%s" />' % NS:
            raise peer_base.Bad("Connect")
        sid = "s&%d" % next(SESSIONS)
        sessions.add(sid)
        return reply('<ConnectResponse xmlns="%s"><ConnectResult>0</ConnectResult><SessionId>%s</SessionId>'
                     '</ConnectResponse>' % (NS, su.escape(sid)))
    if op == "ReadValuesToString":
        m = re.match(r'^<ReadValuesToString xmlns="[^"]*"><SessionId>([^<]*)</SessionId><signalNames>'
                     r'((?:<string>[^<]*</string>)*)</signalNames></ReadValuesToString>$', inner)
        if not m:
            raise peer_base.Bad("ReadValuesToString")
        if unescape(m.group(1)) not in sessions:
            return reply('<ReadValuesToStringResponse xmlns="%s"><ReadValuesToStringResult>5'
                         '</ReadValuesToStringResult></ReadValuesToStringResponse>' % NS)
        names = [unescape(n) for n in re.findall(r"<string>([^<]*)</string>", m.group(2))]
        codes = "".join("<int>%d</int>" % (0 if n in server.values else 1) for n in names)
        values = "".join("<string>%s</string>" % su.escape(server.values.get(n, "")) for n in names)
        return reply('<ReadValuesToStringResponse xmlns="%s"><ReadValuesToStringResult>0'
                     '</ReadValuesToStringResult><errors>%s</errors><signalValues>%s</signalValues>'
                     '</ReadValuesToStringResponse>' % (NS, codes, values))
    if op == "WriteValueFromString":
        m = re.match(r'^<WriteValueFromString xmlns="[^"]*"><SessionId>([^<]*)</SessionId><signalName>([^<]*)'
                     r'</signalName><signalValue>([^<]*)</signalValue></WriteValueFromString>$', inner)
        if not m:
            raise peer_base.Bad("WriteValueFromString")
        code = 0 if unescape(m.group(1)) in sessions else 5
        if code == 0:
            server.values[unescape(m.group(2))] = unescape(m.group(3))
        return reply('<WriteValueFromStringResponse xmlns="%s"><WriteValueFromStringResult>%d'
                     '</WriteValueFromStringResult></WriteValueFromStringResponse>' % (NS, code))
    if op == "RequestActionFromString":
        m = re.match(r'^<RequestActionFromString xmlns="[^"]*"><SessionId>([^<]*)</SessionId><inputString>([^<]*)'
                     r'</inputString></RequestActionFromString>$', inner)
        if not m:
            raise peer_base.Bad("RequestActionFromString")
        action = server.values.get("action." + unescape(m.group(2)))
        code = 5 if unescape(m.group(1)) not in sessions else 0 if action else 4
        body = "<RequestActionFromStringResult>%d</RequestActionFromStringResult>" % code
        if code == 0:
            ident, _, text = action.partition(";")
            body += "<ActionId>%s</ActionId><ActionString>%s</ActionString>" % (ident, su.escape(text))
        return reply('<RequestActionFromStringResponse xmlns="%s">%s</RequestActionFromStringResponse>' % (NS, body))
    raise peer_base.Bad("operation " + op)


if __name__ == "__main__":
    sys.exit(peer_base.run(protocol))
