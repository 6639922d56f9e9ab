// The flyover program's entry: the run-time start-up calls this.
#include "demo/flyover.h"

int program_main(int, char**) { return flyover_main(); }
