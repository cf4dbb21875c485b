/* --threads N|auto of the subcommands that score on worker threads. */
#ifndef FLATRANK_CLI_THREADS_OPTION_H
#define FLATRANK_CLI_THREADS_OPTION_H

#include <string>

#include <CLI/CLI.hpp>

/* Adds --threads to sub, its text kept in *text ("auto" by default). */
void add_threads_option(CLI::App *sub, std::string *text);

/* The workers that the option's text asks for: "auto" is every core this
 * process may use. */
int threads_wanted(const std::string &text);

#endif
