#include "tests/support/foundation/ManualTime.h"
