// CODESYS WebVisu V3 client.
#pragma once

void CDS3_resendViewport(); // send the viewport event again so the controller repaints

struct SP_Reader;
// Reads the "<param name=" pairs of a CODESYS V3 applet into the HTML list: "STARTVISU" (any
// case) becomes "MainTEQName", "UPDATERATE" "Period", other names their upper-case form.
// Returns 1 when "STARTVISU" was found.
int CDS3_readParamConfig(SP_Reader *r);
int CDS3_readJsonConfig(const char *pageName); // the visualisation's ".cfg.json" settings
