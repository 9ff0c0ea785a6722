// The JACK client library keeps port metadata in a database environment under /dev/shm that
// every JACK process of the user on the machine shares, whatever its server, and that a server
// removes as it stops while others still have it open. A process that dies inside it leaves its
// locks held, and every other process's next client close (or open) then waits on them for
// good: a test's client close was seen hanging there, beside another test process that crashed
// opening its client, among other JACK programs. A 32-bit client cannot share a 64-bit server's
// environment anyway ("BDB1539 Build signature doesn't match environment"), and nothing here
// uses metadata. This definition takes the database library's place for the client library:
// the environment is never made, and the library runs without metadata.
#include <cerrno>

extern "C" int db_env_create(void** environment, unsigned int /*flags*/) {
    *environment = nullptr;
    return ENOSYS;
}
