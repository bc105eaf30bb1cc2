#pragma once
// The JSON reader and writer live in core/json/; this name stays for the
// many files that include it.
#include "core/json/json.h"
