// zemtest-play SCRIPT [WORD] | zemtest-play --bare SCRIPT: the program, or the PC alone, headless,
// driven by a script (see player.h). At a terminal the console's lines are read with libedit,
// when the build has it: line editing, and a history kept from one run to the next.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "player.h"

#ifdef ZEM_HAVE_LIBEDIT
#include <histedit.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#endif

extern char** environ;

namespace {

#ifdef ZEM_HAVE_LIBEDIT

constexpr int kHistoryLines = 1000;

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Makes the folders above the file (mode 0700, as the XDG base directories are made); false when one
// cannot be made.
bool make_parents(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    std::string dir = file.substr(0, slash);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// libedit with its emacs keys (and the user's ~/.editrc), the history loaded from the file when
// the first line is asked for and saved after each line. A history file that cannot be read or
// written only means that the history lasts for this run: it is not worth a message.
class EditLineEditor final : public LineEditor {
 public:
  explicit EditLineEditor(std::string history_path) : path_(std::move(history_path)) {}
  ~EditLineEditor() override {
    if (el_) el_end(el_);
    if (history_) history_end(history_);
  }
  EditLineEditor(const EditLineEditor&) = delete;
  EditLineEditor& operator=(const EditLineEditor&) = delete;

  bool read_line(const char* prompt, std::string& line) override {
    if (!started_) start();
    if (!el_) {  // libedit could not take the terminal: plain lines, as from a pipe
      std::cout << prompt << std::flush;
      return static_cast<bool>(std::getline(std::cin, line));
    }
    prompt_ = prompt;
    std::cout.flush();
    int count = 0;
    const char* text = el_gets(el_, &count);
    if (!text || count <= 0) return false;
    line.assign(text, static_cast<size_t>(count));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    remember(line);
    return true;
  }

 private:
  static char* prompt_of(EditLine* el) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return const_cast<char*>(static_cast<EditLineEditor*>(self)->prompt_);
  }

  void start() {
    started_ = true;
    std::setlocale(LC_CTYPE, "");  // UTF-8 texts (box characters) are edited as characters
    el_ = el_init("zemtest-play", stdin, stdout, stderr);
    history_ = history_init();
    if (!el_ || !history_) return;
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistoryLines);
    history(history_, &event, H_SETUNIQUE, 1);
    if (!path_.empty()) history(history_, &event, H_LOAD, path_.c_str());
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_PROMPT, &EditLineEditor::prompt_of);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_SIGNAL, 1);  // the terminal is put back on a signal
    el_set(el_, EL_HIST, history, history_);
    el_source(el_, nullptr);
  }

  void remember(const std::string& line) {
    if (blank(line)) return;
    HistEvent event;
    history(history_, &event, H_ENTER, line.c_str());
    if (path_.empty()) return;
    if (!made_parents_) made_parents_ = make_parents(path_);
    if (made_parents_) history(history_, &event, H_SAVE, path_.c_str());
  }

  std::string path_;
  bool started_ = false;
  bool made_parents_ = false;
  const char* prompt_ = "";
  EditLine* el_ = nullptr;
  History* history_ = nullptr;
};

std::unique_ptr<LineEditor> line_editor(const std::vector<std::string>& environment) {
  return std::make_unique<EditLineEditor>(console_history_path(environment));
}

#else

std::unique_ptr<LineEditor> line_editor(const std::vector<std::string>&) { return nullptr; }

#endif

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  const bool terminal = isatty(STDIN_FILENO) == 1;
  std::unique_ptr<LineEditor> editor = terminal ? line_editor(environment) : nullptr;
  return player_main(args, environment, std::cin, std::cout, std::cerr, terminal, editor.get());
}
