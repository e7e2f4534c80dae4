#include "support/home_fakes.h"
