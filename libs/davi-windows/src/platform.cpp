#include "davi_windows/platform.h"
