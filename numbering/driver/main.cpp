// KORVEL, the Quendar Number Manager.
#include "host/host.h"
#include "numbering/driver/driver.h"

int main(int argc, char** argv) {
  host::Start();
  host::Exit(driver::RunKorvel(argc, argv));
}
