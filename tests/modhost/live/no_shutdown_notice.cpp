// Preloaded into modhost live by a test: the JACK client library never calls the program's
// shutdown callback, as when its notification channel never came up (another client of the
// same name, opening on another server at the same moment, took its socket). The server's loss
// must end live all the same.
#include <jack/jack.h>

extern "C" void jack_on_info_shutdown(jack_client_t*, JackInfoShutdownCallback, void*) {}
