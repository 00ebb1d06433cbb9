// The client file: one line per client host, its work directory, the path
// of the program there and optionally the stream's file name.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cluster/cluster.h"
#include "cluster/wire.h"

namespace {

constexpr int MAX_FIELDS = 4;
constexpr int ORDER_PATH_SLOT = 100;  // work directory and file name slots of the settings message

bool is_blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// The next blank-separated word into dest; false when it does not fit.
bool take_word(const char *&line, char *dest, size_t capacity) {
  while (*line != '\0' && is_blank(*line)) line++;
  size_t length = 0;
  while (line[length] != '\0' && !is_blank(line[length])) length++;
  bool fits = length < capacity;
  if (!fits) length = capacity - 1;
  memcpy(dest, line, length);
  dest[length] = '\0';
  while (*line != '\0' && !is_blank(*line)) line++;
  return fits;
}

[[noreturn]] void bad_identity(int n, const char *why) {
  const client_ident &e = child_idents[n];
  printf("Bad Client Identity at entry %d\n", n);
  printf("Client: -> %s  Workdir: -> %s  Execute_path: -> %s \n", e.client_name, e.workdir,
         e.execute_path);
  if (why) printf("%s\n", why);
  exit(EXIT_BAD_CLIENT_IDENTITY);
}

}  // namespace

client_line scan_client_line(const char *line, client_ident *entry) {
  if (line[0] == '#') return client_line::comment;
  char *fields[MAX_FIELDS] = {entry->client_name, entry->workdir, entry->execute_path,
                              entry->file_name};
  const size_t capacity[MAX_FIELDS] = {CLIENT_HOST_SIZE, CLIENT_PATH_SIZE, CLIENT_PATH_SIZE,
                                       CLIENT_PATH_SIZE};
  int count = 0;
  for (int i = 0; i < MAX_FIELDS; i++) {
    if (!take_word(line, fields[i], capacity[i])) return client_line::field_too_long;
    if (fields[i][0] != '\0') count = i + 1;
  }
  if (count == 0) return client_line::comment;  // a line of blanks names no client
  if (count < 3) return client_line::too_few_fields;
  return count == MAX_FIELDS ? client_line::entry_with_file : client_line::entry;
}

int parse_client_line(const char *line, int n) {
  client_ident &e = child_idents[n];
  e = client_ident{};
  e.sync_socket = e.async_socket = -1;
  switch (scan_client_line(line, &e)) {
    case client_line::comment:
      return 0;
    case client_line::too_few_fields:
      bad_identity(n, nullptr);
    case client_line::field_too_long:
      bad_identity(n, "\ta host name holds at most 99 characters");
    case client_line::entry_with_file:
      mfflag++;
      break;
    case client_line::entry:
      break;
  }
  // The master sends these two in slots of 100 bytes.
  if (strlen(e.workdir) >= ORDER_PATH_SLOT)
    bad_identity(n, "\tthe work directory holds at most 99 characters");
  if (strlen(e.file_name) >= ORDER_PATH_SLOT)
    bad_identity(n, "\tthe file name holds at most 99 characters");
  e.state = CLIENT_NOT_JOINED;
  e.client_number = n;
  return 1;
}

int get_client_info() {
  FILE *file = fopen(client_filename, "r");
  if (file == nullptr) {
    printf("Unable to open client file \"%s\"\n", client_filename);
    exit(EXIT_CLIENT_FILE_UNREADABLE);
  }
  char line[CLIENT_LINE_SIZE + 1];
  int count = 0;
  int line_number = 0;
  while (fgets(line, sizeof line, file) != nullptr) {
    line_number++;
    size_t length = strlen(line);
    bool whole = length > 0 && line[length - 1] == '\n';
    if (whole) line[--length] = '\0';
    // A longer line would be read as several entries.
    if (!whole && !feof(file) && length >= CLIENT_LINE_SIZE) {
      fclose(file);
      printf("Client file \"%s\": line %d is longer than %d characters\n", client_filename,
             line_number, CLIENT_LINE_SIZE - 1);
      exit(EXIT_BAD_CLIENT_IDENTITY);
    }
    if (line[0] == '#') continue;
    if (count == MAXSTREAMS) {
      client_ident probe{};
      if (scan_client_line(line, &probe) == client_line::comment) continue;
      fclose(file);
      printf("Too many lines in client file - max of %d supported\n", MAXSTREAMS);
      exit(EXIT_CLIENT_FILE_TOO_LONG);
    }
    count += parse_client_line(line, count);
  }
  fclose(file);
  return count;
}

bool find_remote_shell(char *dest, size_t capacity) {
  const char *name = getenv("RSH");
  if (name == nullptr) name = "rsh";
  return static_cast<size_t>(snprintf(dest, capacity, "%s", name)) < capacity;
}

const char *find_remote_shell_words(remote_shell_words *shell) {
  static char why[96];
  shell->count = 0;
  if (!find_remote_shell(shell->text, sizeof shell->text)) {
    snprintf(why, sizeof why, "the remote shell in RSH is too long (at most %d characters)",
             REMOTE_SHELL_SIZE - 1);
    return why;
  }
  for (char *at = shell->text;;) {
    while (*at == ' ' || *at == '\t') *at++ = '\0';
    if (*at == '\0') break;
    if (shell->count == REMOTE_SHELL_WORDS) {
      snprintf(why, sizeof why, "RSH holds more than %d words", REMOTE_SHELL_WORDS);
      return why;
    }
    shell->word[shell->count++] = at;
    while (*at != '\0' && *at != ' ' && *at != '\t') at++;
  }
  if (shell->count == 0) return "RSH names no remote shell";
  return nullptr;
}

void exec_remote_shell(const remote_shell_words &shell, char *const *tail) {
  constexpr int TAIL_ROOM = 16;
  char *argv[REMOTE_SHELL_WORDS + TAIL_ROOM + 1];
  int count = 0;
  for (int i = 0; i < shell.count; i++) argv[count++] = shell.word[i];
  for (int i = 0; tail[i] != nullptr && i < TAIL_ROOM; i++) argv[count++] = tail[i];
  argv[count] = nullptr;
  execvp(argv[0], argv);
  fprintf(stderr, "vorpex: cannot run the remote shell %s: %s\n", argv[0], strerror(errno));
  _exit(EXIT_EXEC_FAILED);
}

bool client_command_line(const client_ident &entry, const char *master, int master_port, char *dest,
                         size_t capacity) {
  int length;
  if (master_port == MASTER_LISTEN_PORT)
    length = snprintf(dest, capacity, "%s -+s -t 1 -r 4 -s 4 -+c %s", entry.execute_path, master);
  else
    length = snprintf(dest, capacity, "%s -+s -t 1 -r 4 -s 4 -+c %s:%d", entry.execute_path, master,
                      master_port);
  return length >= 0 && static_cast<size_t>(length) < capacity;
}
