#!/usr/bin/env python3
"""Makes a root folder that holds only what a package declares it needs: the
packages its Depends and Pre-Depends name, and theirs in turn, with their
files taken from this machine's installed copies (hard links where the file
system allows) and their dpkg records, so that `dpkg --root ROOT -i DEB`
checks the declared dependencies against exactly that set. Offline: nothing
is downloaded. Fails when this machine lacks a package the closure needs.

Usage: make_clean_root.py DEB ROOT
"""
import glob
import os
import re
import shutil
import subprocess
import sys


def query(*args):
    return subprocess.run(['dpkg-query', *args], check=True,
                          capture_output=True, text=True).stdout


def installed_packages():
    """Name -> (stanza fields) of every installed package, and the virtual
    names each real package provides."""
    fields = '${Package}\t${Status}\t${Depends}\t${Pre-Depends}\t${Provides}\n'
    packages = {}
    provides = {}
    for line in query('-W', '-f=' + fields).splitlines():
        name, status, depends, pre_depends, provided = line.split('\t')
        if not status.endswith(' installed'):
            continue
        packages[name] = ', '.join(d for d in (depends, pre_depends) if d)
        for virtual in clauses(provided):
            provides.setdefault(virtual[0], []).append(name)
    return packages, provides


def clauses(depends):
    """The names of each alternative of each clause of a relation field."""
    result = []
    for clause in filter(None, (c.strip() for c in depends.split(','))):
        names = [re.split(r'[\s(:]', alt.strip(), maxsplit=1)[0]
                 for alt in clause.split('|')]
        result.append(names)
    return result


def closure(depends, packages, provides):
    wanted = []
    seen = set()
    todo = clauses(depends)
    while todo:
        alternatives = todo.pop()
        chosen = None
        for name in alternatives:
            if name in packages:
                chosen = name
            elif name in provides:
                chosen = provides[name][0]
            if chosen:
                break
        if chosen is None:
            sys.exit('clean root: this machine has none of ' +
                     ' | '.join(alternatives))
        if chosen in seen:
            continue
        seen.add(chosen)
        wanted.append(chosen)
        todo.extend(clauses(packages[chosen]))
    return sorted(wanted)


def copy_into(root, path):
    target = root + path
    if os.path.islink(path):
        if not os.path.lexists(target):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.symlink(os.readlink(path), target)
    elif os.path.isdir(path):
        os.makedirs(target, exist_ok=True)
    elif os.path.isfile(path):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.lexists(target):
            return
        try:
            os.link(path, target)
        except OSError:
            shutil.copy2(path, target)


def main():
    deb, root = sys.argv[1], os.path.abspath(sys.argv[2])
    fields = subprocess.run(['dpkg-deb', '-f', deb, 'Depends', 'Pre-Depends'],
                            check=True, capture_output=True, text=True).stdout
    depends = ', '.join(line.split(':', 1)[1].strip()
                        for line in fields.splitlines() if ':' in line)
    packages, provides = installed_packages()
    wanted = closure(depends, packages, provides)

    os.makedirs(root)
    # A merged /usr: /lib and /bin are links on this machine and must be in
    # the root too, or the loader's path would not resolve.
    for top in ('bin', 'sbin', 'lib', 'lib32', 'lib64', 'libx32'):
        if os.path.islink('/' + top):
            link = os.readlink('/' + top)
            os.makedirs(os.path.join(root, link.lstrip('/')), exist_ok=True)
            os.symlink(link, os.path.join(root, top))
    for name in wanted:
        for path in query('-L', name).splitlines():
            if path.startswith('/') and os.path.lexists(path):
                copy_into(root, path)

    admin = os.path.join(root, 'var/lib/dpkg')
    for folder in ('info', 'updates', 'triggers'):
        os.makedirs(os.path.join(admin, folder), exist_ok=True)
    # The file lists too, so that dpkg knows whose files are already there.
    for name in wanted:
        for listing in glob.glob(f'/var/lib/dpkg/info/{name}.list') + \
                glob.glob(f'/var/lib/dpkg/info/{name}:*.list'):
            shutil.copy2(listing, os.path.join(admin, 'info'))
    with open(os.path.join(admin, 'status'), 'w') as status:
        for name in wanted:
            status.write(query('-s', name).rstrip('\n') + '\n\n')
    open(os.path.join(admin, 'available'), 'w').close()
    print('\n'.join(wanted))


if __name__ == '__main__':
    main()
