// A file of the comparison layer that includes the window: the layer check
// must refuse it (the test places it at compare/upward.cpp).
#include "app/vantoro_dlg.h"
#include "runtime/memory/str_desc.h"
