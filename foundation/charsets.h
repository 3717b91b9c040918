// Code pages and language texts.
#pragma once

unsigned LR_heapUsed(); // bytes used in the language-resource heap (highest use)
unsigned LR_heapSize(); // size of the language-resource heap in bytes
