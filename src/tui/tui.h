#pragma once

// The terminal widgets and marks every screen draws with.
#include "tui/line_prompt.h"
#include "tui/select_list.h"
#include "tui/show.h"
#include "tui/style.h"
