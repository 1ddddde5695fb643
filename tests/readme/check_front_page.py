"""The README is a front page: it opens with what dunvel is and its picture,
has a table of contents that links every page of docs/, gives the two
commands and a quick start for each surface, and every link it makes into
docs/ (or to a file of the repository) names a file that exists and, after
a '#', a heading of that file; so does every link between the pages. Pages that other work is adding are allowed
to be missing until they exist; once there, their links are checked too.

Usage: check_front_page.py <repository>"""
import os
import re
import sys

# Pages linked from the contents that land with the features they describe.
PAGES_ON_THEIR_WAY = {"docs/cli.md": "the command line", "docs/results.md": "results in files"}
SECTIONS = ("## Contents", "## Install", "## Two commands", "## Quick start")
SURFACES = ("```python", "```octave", "```cpp", "dunvel spectrum ")


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, without
    punctuation but hyphens, spaces as hyphens."""
    text = re.sub(r"[`*_\[\]()]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    inside_code, found = False, set()
    for line in open(path):
        if line.startswith("```"):
            inside_code = not inside_code
        elif not inside_code and re.match(r"#{1,6} ", line):
            found.add(slug(line.lstrip("#")))
    return found


def main(root):
    readme = os.path.join(root, "README.md")
    text = open(readme).read()
    faults = []
    for section in SECTIONS:
        if not re.search("^" + re.escape(section) + "$", text, re.M):
            faults.append(f"no section '{section}'")
    for surface in SURFACES:
        if surface not in text:
            faults.append(f"no quick start with {surface!r}")
    picture = re.search(r"!\[[^\]]+\]\((docs/images/[^)]+\.png)\)", text)
    if not picture or not os.path.isfile(os.path.join(root, picture.group(1))):
        faults.append("no picture under docs/images/")

    contents = text.split("\n## Contents\n", 1)[-1].split("\n## ", 1)[0]
    linked_pages = set(re.findall(r"\]\((docs/[\w\-]+\.md)", contents))
    for page in sorted(os.listdir(os.path.join(root, "docs"))):
        if page.endswith(".md") and "docs/" + page not in linked_pages:
            faults.append(f"the contents do not link docs/{page}")

    # The links of the README, and those between the pages of docs/.
    waiting = []
    documents = ["README.md"] + sorted("docs/" + p for p in os.listdir(os.path.join(root, "docs"))
                                       if p.endswith(".md"))
    for document in documents:
        folder = os.path.dirname(document)
        source = open(os.path.join(root, document)).read()
        source = re.sub(r"```.*?```", "", source, flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", source):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(folder, path)) if path else document
            full = os.path.join(root, path)
            if not os.path.exists(full):
                if path in PAGES_ON_THEIR_WAY:
                    waiting.append(f"{path} ({PAGES_ON_THEIR_WAY[path]})")
                else:
                    faults.append(f"{document}: {target}: no file {path}")
                continue
            if anchor and anchor not in anchors(full):
                faults.append(f"{document}: {target}: {path} has no heading '#{anchor}'")
    for page in sorted(set(waiting)):
        print(f"front page: {page} is not written yet; its link is checked once it is")
    if faults:
        print("README.md is no front page:\n  " + "\n  ".join(faults))
        return 1
    print("README.md: contents, sections, picture and links in order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
