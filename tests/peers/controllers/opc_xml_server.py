#!/usr/bin/env python3
"""An OPC XML-DA 1.0 service at /opc/service (SOAP 1.1).

  GET  /opc/service   the service probe: 200
  POST /opc/service   SOAPAction "<ns>Read" with a Read envelope: a ReadResponse with one
      ItemValue per requested item (a name it does not know gets ResultID="E_UNKNOWNITEMID" and
      no value); SOAPAction "<ns>Write": the value is stored, a WriteResponse is answered
The envelopes must be the client's exact form (declaration, the soap, xsi and xsd prefixes,
the Options attributes, "Items" with ItemPath="" and ItemName); anything else is answered 400.
mode=fault answers every post with a SOAP fault (status 500).
"""
import re
import sys
import xml.sax.saxutils as su

import peer_base

NS = "http://opcfoundation.org/webservices/XMLDA/1.0/"
HEAD = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
        'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xmlns:xsd="http://www.w3.org/2001/XMLSchema"><soap:Body>')
TAIL = "</soap:Body></soap:Envelope>\r\n"
READ = re.compile('^<Read xmlns="' + re.escape(NS) + '"><Options ReturnErrorText="true" '
                  'ReturnDiagnosticInfo="false" ReturnItemTime="false" ReturnItemPath="true" '
                  'ReturnItemName="true"/><ItemList>((?:<Items ItemPath="" ItemName="[^"<]*" />)*)'
                  '</ItemList></Read>$')
WRITE = re.compile('^<Write ReturnValuesOnReply="false" xmlns="' + re.escape(NS) + '"><Options '
                   'ReturnDiagnosticInfo="true" ReturnItemTime="false" ReturnItemPath="true" '
                   'ReturnItemName="true"/><ItemList><Items ItemPath="" ItemName="([^"<]*)">'
                   '<Value xsi:type="xsd:([a-zA-Z0-9_]+)">([^<]*)</Value></Items></ItemList></Write>$')
FAULT = ('<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
         '<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>'
         '<faultstring>Server is busy</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>')


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
            'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema"><soap:Body>' + body +
            '</soap:Body></soap:Envelope>').encode("utf-8")


def protocol(server, method, path, headers, body):
    if path != "/opc/service":
        return None
    if method == "GET":
        return 200, b"OPC XML-DA service"
    text = body.decode("utf-8", "strict")
    if headers.get("Content-Type") != "text/xml; charset=utf-8" or not text.startswith(HEAD) \
            or not text.endswith(TAIL):
        raise peer_base.Bad("envelope or content type")
    inner = text[len(HEAD):-len(TAIL)]
    action = headers.get("SOAPAction", "")
    if server.mode == "fault":
        return 500, FAULT.encode("utf-8"), "text/xml; charset=utf-8"
    if action == '"' + NS + 'Read"':
        m = READ.match(inner)
        if not m:
            raise peer_base.Bad("Read envelope")
        names = [su.unescape(n, {"&quot;": '"', "&apos;": "'"})
                 for n in re.findall(r'ItemName="([^"]*)"', m.group(1))]
        items = []
        for name in names:
            attr = su.quoteattr(name)
            if name not in server.values:
                items.append('<Items ItemPath="" ItemName=%s ResultID="E_UNKNOWNITEMID"></Items>' % attr)
            else:
                items.append('<Items ItemPath="" ItemName=%s><Value xsi:type="xsd:string">%s</Value></Items>'
                             % (attr, su.escape(server.values[name])))
        return 200, envelope('<ReadResponse xmlns="%s"><RItemList>%s</RItemList></ReadResponse>'
                             % (NS, "".join(items))), "text/xml; charset=utf-8"
    if action == '"' + NS + 'Write"':
        m = WRITE.match(inner)
        if not m:
            raise peer_base.Bad("Write envelope")
        name = su.unescape(m.group(1), {"&quot;": '"', "&apos;": "'"})
        server.values[name] = su.unescape(m.group(3), {"&quot;": '"', "&apos;": "'"})
        server.state["last_type"] = m.group(2)
        return 200, envelope('<WriteResponse xmlns="%s"></WriteResponse>' % NS), "text/xml; charset=utf-8"
    raise peer_base.Bad("SOAPAction " + action)


if __name__ == "__main__":
    sys.exit(peer_base.run(protocol))
