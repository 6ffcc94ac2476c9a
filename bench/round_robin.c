// SPDX-License-Identifier: MIT
/* Runs a list of commands round by round, each once a round in a fresh random order, and
 * prints the wall time of every run: "ROUND NAME SECONDS", one run a line. Each command is
 * started directly (no shell), with its standard output sent to a file when one is named, so
 * that every command pays the same start-up and nothing else.
 *   round_robin ROUNDS COMMAND_FILE
 * COMMAND_FILE: one command a line, "NAME|OUTPUT|PROGRAM ARGUMENT...", the words separated by
 * single blanks, as many commands as the file holds (a line that is not such a command, or
 * one too long, ends the run with a message before anything runs); OUTPUT is a file for
 * standard output, or "-" for discarded-output.txt, or "!NAME": standard output to
 * discarded-output.txt, and NAME, a file of the working directory that the command writes,
 * removed before each run, so that the command creates it anew.
 *   round_robin --sweep KALMIRO FLOOR
 * The serial sweep: for every block 0 to 2047 in turn, "KALMIRO BLOCK sweep-report.txt", then
 * "FLOOR sweep-report.txt sweep-floor.txt" over the report just written; prints "BLOCK
 * KALMIRO_SECONDS FLOOR_SECONDS TIME_LINE", one block a line, TIME_LINE being the report's time in
 * seconds. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxWords = 32, kLineLength = 4096 };

struct Command {
  char name[kLineLength];
  char output[kLineLength];
  char* words[kMaxWords + 1];
  char text[kLineLength];
};

static struct Command* commands;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Reads every command of the file into commands; returns their count, or -1 after saying
 * why on standard error. Nothing is dropped: a line that cannot be taken whole is an error. */
static int read_commands(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    fprintf(stderr, "round_robin: cannot read %s\n", path);
    return -1;
  }
  int count = 0;
  int capacity = 0;
  int line_number = 0;
  char line[kLineLength];
  while (fgets(line, sizeof line, file) != NULL) {
    ++line_number;
    const size_t length = strcspn(line, "\n");
    if (line[length] != '\n' && !feof(file)) {
      fprintf(stderr, "round_robin: line %d is longer than %d bytes\n", line_number,
              kLineLength - 2);
      fclose(file);
      return -1;
    }
    line[length] = '\0';
    char* output = strchr(line, '|');
    char* program = output != NULL ? strchr(output + 1, '|') : NULL;
    if (program == NULL) {
      fprintf(stderr, "round_robin: line %d is not NAME|OUTPUT|PROGRAM...\n", line_number);
      fclose(file);
      return -1;
    }
    *output++ = '\0';
    *program++ = '\0';
    if (count == capacity) {
      capacity = capacity == 0 ? 64 : 2 * capacity;
      struct Command* grown = realloc(commands, (size_t)capacity * sizeof *commands);
      if (grown == NULL) {
        fprintf(stderr, "round_robin: no memory for %d commands\n", capacity);
        fclose(file);
        return -1;
      }
      commands = grown;
    }
    struct Command* c = &commands[count];
    snprintf(c->name, sizeof c->name, "%s", line);
    snprintf(c->output, sizeof c->output, "%s", output);
    snprintf(c->text, sizeof c->text, "%s", program);
    ++count;
  }
  fclose(file);
  /* The words point into the commands' texts, so they are split once the array stops moving. */
  for (int i = 0; i < count; ++i) {
    struct Command* c = &commands[i];
    int words = 0;
    for (char* word = strtok(c->text, " "); word != NULL; word = strtok(NULL, " ")) {
      if (words == kMaxWords) {
        fprintf(stderr, "round_robin: %s has more than %d words\n", c->name, kMaxWords);
        return -1;
      }
      c->words[words++] = word;
    }
    if (words == 0) {
      fprintf(stderr, "round_robin: %s has no program\n", c->name);
      return -1;
    }
    c->words[words] = NULL;
  }
  return count;
}

/* The wall seconds of one run, or a negative value when it failed. */
static double run(const struct Command* c) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  /* Standard output that nobody reads still goes to a file of the working directory, never to
   * a device that this program did not create. */
  const int fresh = c->output[0] == '!';
  const char* output = strcmp(c->output, "-") == 0 || fresh ? "discarded-output.txt" : c->output;
  if (fresh &&
      (strchr(c->output, '/') != NULL || (unlink(c->output + 1) != 0 && errno != ENOENT))) {
    return -1;
  }
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const double start = now();
  pid_t child;
  if (posix_spawn(&child, c->words[0], &actions, NULL, c->words, environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

/* The seconds of the report's third line, "//  Time   :  " and the field, with a comma read as
 * the point. */
static double time_line(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    return -1;
  }
  char line[256] = "";
  for (int i = 0; i < 3 && fgets(line, sizeof line, file) != NULL; ++i) {
  }
  fclose(file);
  char* colon = strchr(line, ':');
  if (colon == NULL) {
    return -1;
  }
  for (char* c = colon; *c != '\0'; ++c) {
    if (*c == ',') {
      *c = '.';
    }
  }
  return strtod(colon + 1, NULL);
}

static int sweep(char* kalmiro, char* floor) {
  char block_text[16];
  char report[] = "sweep-report.txt";
  char copy[] = "sweep-floor.txt";
  struct Command program = {.output = "-"};
  struct Command floor_run = {.output = "-"};
  program.words[0] = kalmiro;
  program.words[1] = block_text;
  program.words[2] = report;
  floor_run.words[0] = floor;
  floor_run.words[1] = report;
  floor_run.words[2] = copy;
  for (int block = 0; block <= 2047; ++block) {
    snprintf(block_text, sizeof block_text, "%d", block);
    const double program_seconds = run(&program);
    const double floor_seconds = run(&floor_run);
    if (program_seconds < 0 || floor_seconds < 0) {
      fprintf(stderr, "round_robin: block %d failed\n", block);
      return 1;
    }
    printf("%d %.6f %.6f %.4f\n", block, program_seconds, floor_seconds, time_line(report));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--sweep") == 0) {
    return sweep(argv[2], argv[3]);
  }
  if (argc != 3) {
    fprintf(stderr, "usage: round_robin ROUNDS COMMAND_FILE\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const int count = read_commands(argv[2]);
  if (count < 0) {
    return 2;
  }
  if (rounds < 1 || count < 1) {
    fprintf(stderr, "round_robin: no rounds or no commands\n");
    return 2;
  }
  srand((unsigned)time(NULL) ^ (unsigned)getpid());
  int* order = malloc((size_t)count * sizeof *order);
  if (order == NULL) {
    fprintf(stderr, "round_robin: no memory for the order of %d commands\n", count);
    return 2;
  }
  for (int round = 1; round <= rounds; ++round) {
    for (int i = 0; i < count; ++i) {
      order[i] = i;
    }
    for (int i = count - 1; i > 0; --i) { /* Fisher-Yates */
      const int j = rand() % (i + 1);
      const int t = order[i];
      order[i] = order[j];
      order[j] = t;
    }
    for (int i = 0; i < count; ++i) {
      const struct Command* c = &commands[order[i]];
      const double seconds = run(c);
      if (seconds < 0) {
        fprintf(stderr, "round_robin: %s failed\n", c->name);
        return 1;
      }
      printf("%d %s %.6f\n", round, c->name, seconds);
    }
  }
  return 0;
}
