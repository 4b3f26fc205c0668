// The report's hot functions take all they call in their file inline.
#pragma once

#define EFFREPORT_HOT [[gnu::flatten]]
