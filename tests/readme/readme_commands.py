#!/usr/bin/env python3
"""Runs the README's commands in the order it gives them, in a scratch
copy of example/ and workflow/, with the built program first on PATH:
every command must succeed, so that a reader who types them one after
another meets no collision of outputs and no command that the program
refuses.  A command whose input is a file that neither the example nor an
earlier command gives (`calls.vcf.gz`: the reader's own data) is left
out.  Exits 77 (skipped) without snakemake or matplotlib, which some of
them need.

    readme_commands.py README.md BUILT_FLATRANK
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The words that begin a command the reader is to type here.
COMMANDS = ("flatrank ", "awk ", "snakemake ")
# Lines of the synopsis, of placeholders and of what a run prints, not
# commands to run.
PLACEHOLDER = re.compile(r"^flatrank \w+:|\[|\bALIGNMENT\b|\bSUBCOMMAND\b|\bPIECE\b|\bTABLE\b|\bPREFIX\.\.\.")


def readme_commands(text):
    """The indented code lines outside fenced blocks that begin a command,
    each joined with its continuation lines."""
    commands, fenced, current = [], False, None
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced or not line.startswith("    "):
            current = None
            continue
        code = line.strip()
        if current is not None:
            commands[-1] += " " + code.rstrip("\\").strip()
        elif code.startswith(COMMANDS) and not PLACEHOLDER.search(code):
            commands.append(code.rstrip("\\").strip())
        current = len(commands) if code.endswith("\\") and commands else None
    return commands


def own_data(command, work):
    """Whether command reads a file of the reader's own: its first word
    after the subcommand names a file that is not there."""
    words = command.split()
    if words[0] != "flatrank" or len(words) < 3:
        return False
    path = words[2]
    return ("." in path or "/" in path) and not os.path.exists(os.path.join(work, path))


def main():
    readme, program = sys.argv[1], os.path.abspath(sys.argv[2])
    if not shutil.which("snakemake"):
        print("SKIPPED: snakemake is not installed")
        return 77
    # flatrank plot takes the first python3 on PATH with matplotlib, else
    # Debian's.
    if all(subprocess.run([python, "-c", "import matplotlib"], capture_output=True).returncode
           for python in ("python3", "/usr/bin/python3")):
        print("SKIPPED: no matplotlib for the README's pictures")
        return 77
    with open(readme) as f:
        commands = readme_commands(f.read())
    source = os.path.dirname(os.path.abspath(readme))
    with tempfile.TemporaryDirectory(prefix="flatrank-readme-") as work:
        for folder in ("example", "workflow"):
            shutil.copytree(os.path.join(source, folder), os.path.join(work, folder))
        env = dict(os.environ, PATH=os.path.dirname(program) + os.pathsep + os.environ["PATH"])
        left_out = 0
        for k, command in enumerate(commands, 1):
            if own_data(command, work):
                left_out += 1
                continue
            done = subprocess.run(command, shell=True, cwd=work, env=env, capture_output=True,
                                  text=True)
            if done.returncode != 0:
                print("FAILED: README command %d of %d: %s\n%s" % (k, len(commands), command,
                                                                     done.stderr[-2000:]))
                return 1
    print("passed: the README's %d commands, in order (%d on the reader's own data left out)"
          % (len(commands) - left_out, left_out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
