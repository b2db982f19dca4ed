// hqc_tool: runs one management function over the devices on the command
// line; the exit status is the run's code modulo 256.
#include "tool.h"

int main(int argc, char** argv) { return TRDTool_Main(argc, argv); }
