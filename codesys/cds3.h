// CODESYS WebVisu V3 client.
#pragma once

void CDS3_resendViewport(); // send the viewport event again so the controller repaints
