/* The floor under the launches that show nothing: a plain C program that makes the
 * system calls the shell's launcher makes for them and nothing else, so the benchmark
 * can tell what a launch costs beyond its own work.
 *
 *   floor installer   --close-for-installer with no shell running: the executable's path,
 *                     the lock file beside it (the same open flags), its lock, its close
 *   floor quit        a first instance's --quit: the runtime folder, the working folder,
 *                     a connect to the socket that nobody listens on, the claim's lock
 *   floor handover L  a later launch handing link L to a running instance: the runtime
 *                     folder, the working folder, the connect, the listener's user, the
 *                     message and its acknowledgement
 *
 * Exit code 0 when the calls went as the shell's would for that case. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static int private_folder(const char* folder) {
    struct stat info;
    return lstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 0777) == 0700;
}

static const char* runtime_folder(void) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime != NULL && runtime[0] == '/' && private_folder(runtime) ? runtime : NULL;
}

static int installer(void) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 64);
    if (length <= 0) return 1;
    char* slash = memrchr(path, '/', (size_t)length);
    if (slash == NULL) return 1;
    strcpy(slash + 1, ".kestrelon-console.lock");
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
    close(fd);
    return 0;
}

static int connect_to(const char* folder, int* fd) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s/com.kestrelon.desktop.sock", folder);
    *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return connect(*fd, (struct sockaddr*)&address, sizeof address);
}

static int quit(void) {
    const char* folder = runtime_folder();
    char directory[4096];
    if (folder == NULL || getcwd(directory, sizeof directory) == NULL) return 1;
    int fd;
    if (connect_to(folder, &fd) == 0) return 1;  /* somebody listens: not this case */
    close(fd);
    char lock[4096];
    snprintf(lock, sizeof lock, "%s/com.kestrelon.desktop.lock", folder);
    int held = open(lock, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (held >= 0) {
        if (flock(held, LOCK_EX | LOCK_NB) != 0) return 1;
        close(held);
    }
    return 0;
}

static int handover(const char* link) {
    const char* folder = runtime_folder();
    char directory[4096];
    if (folder == NULL || getcwd(directory, sizeof directory) == NULL) return 1;
    int fd;
    if (connect_to(folder, &fd) != 0) return 1;
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != getuid()) return 1;
    char frame[8192];
    int payload = snprintf(frame + 4, sizeof frame - 4, "{\"args\":[\"kestrelon\",\"%s\"],\"cwd\":\"%s\"}", link, directory);
    frame[0] = (char)(payload >> 24);
    frame[1] = (char)(payload >> 16);
    frame[2] = (char)(payload >> 8);
    frame[3] = (char)payload;
    if (send(fd, frame, (size_t)payload + 4, MSG_NOSIGNAL) != payload + 4) return 1;
    struct pollfd ready = {fd, POLLIN, 0};
    char ack = 0;
    if (poll(&ready, 1, 30000) != 1 || recv(fd, &ack, 1, MSG_DONTWAIT) != 1 || ack != 1) return 1;
    close(fd);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "installer") == 0) return installer();
    if (argc >= 2 && strcmp(argv[1], "quit") == 0) return quit();
    if (argc >= 3 && strcmp(argv[1], "handover") == 0) return handover(argv[2]);
    fprintf(stderr, "usage: floor installer | quit | handover LINK\n");
    return 2;
}
