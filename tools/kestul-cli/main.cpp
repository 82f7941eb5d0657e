// kestul-cli: decodes KISS captures and SatNOGS exports into the CSV export and TLM reports.
#include "cli.h"

int main(int argc, char** argv) { return kestul::cli::Main(argc, argv); }
