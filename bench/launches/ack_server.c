/* A stand-in running instance for the hand-over rounds, a benchmark double: it listens
 * where the shell's running instance would and acknowledges every well-framed message at
 * once, so a later launch's exec → exit holds the launch's own cost and none of a real
 * shell's loop. It cannot show what the real instance does with a message.
 *
 *   ack_server FOLDER   prints "listening" once it listens, runs until killed */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static int read_all(int fd, char* into, size_t size) {
    while (size > 0) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 2000) != 1) return 0;
        ssize_t got = recv(fd, into, size, 0);
        if (got <= 0) return 0;
        into += got;
        size -= (size_t)got;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s/com.kestrelon.desktop.sock", argv[1]);
    unlink(address.sun_path);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    umask(0177);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 64) != 0) {
        perror("ack_server");
        return 1;
    }
    puts("listening");
    fflush(stdout);
    static char payload[64 * 1024];
    for (;;) {
        int peer = accept(listener, NULL, NULL);
        if (peer < 0) continue;
        unsigned char length[4];
        if (read_all(peer, (char*)length, 4)) {
            size_t size = (size_t)length[0] << 24 | (size_t)length[1] << 16 | (size_t)length[2] << 8 | length[3];
            if (size > 0 && size <= sizeof payload && read_all(peer, payload, size)) {
                char ack = 1;
                (void)!send(peer, &ack, 1, MSG_NOSIGNAL);
            }
        }
        close(peer);
    }
}
