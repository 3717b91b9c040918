// OPC XML-DA 1.0 client: the page's values are read with one SOAP Read request and written with
// one Write request each; SOAP faults and item errors are logged.
#pragma once

#include <string>

struct SLIST_List;

void OPC_readParams();                // "XMLOPCWebserviceAdress" (or the start page's "OPC" address)
void OPC_setTarget(const char *text); // "http://host/path" or a path on the target host
// The PLC name of a CODESYS V2 start page ("PLC", at most 39 characters): variable names that
// begin with it are item paths of the OPC server and are kept as they are.
void OPC_setPlcName(const char *text);
const char *SP_plcName();
int isOpcXmlTarget(); // 1 when the values go through OPC XML-DA (TargetType 3)
// CODESYS V2 pages: the next read reply's value types become symbol-table entries.
void OPCXML_setTakeTypes();

int OPCXML_readAll(const char *host, SLIST_List *list); // 1 also for an empty list; 0 when the post failed
int OPCXML_write(const char *host, const char *name, const char *address, const char *value); // 1 without error

// ---- Texts (also the fuzz target's) ------------------------------------------------------------------
void OPCXML_buildRead(std::string &out, SLIST_List *list); // names XML-escaped
void OPCXML_buildWrite(std::string &out, const char *address, const char *type, const char *value);
const char *OPCXML_typeOf(const char *name); // "float", "int", the format name, or "string"
// Stores the items of a Read reply into the list's values (the text is not changed); the items
// taken, or -1 when the reply holds no ReadResponse.
int OPCXML_parseReadReply(const char *text, SLIST_List *list);
int OPCXML_reportFaults(const char *reply, const char *title); // not 0 when errors or a fault were found
