"""File operations of the simulated controller, on the folder it serves (--root).

  cgi-bin/FileOps.exe?cmd=dir&path=/P/    -> "/" + name for each subfolder, then each file name
  cgi-bin/FileOps.exe?cmd=rdir&path=/P    -> every file below /P, one controller path a line
                                           (a file "_extra_line.txt" adds its text as a line)
  cgi-bin/FileOps.exe?cmd=del&path=/P/F   -> deletes the file (or empty folder): "Done."
  cgi-bin/FileOps.exe?cmd=move&src=/A&dest=/B -> renames: "Done."
  POST /P/F                              -> an upload: the body becomes the file (folders made)
Paths that leave the served folder answer "-1" (status 200) or 403.
"""
import os
import urllib.parse


def _root():
    import __main__
    return getattr(__main__, "root", None)


def _local(path):
    root = _root()
    if not root or not path.startswith("/"):
        return None
    base = os.path.realpath(root)
    full = os.path.realpath(os.path.join(base, path.lstrip("/")))
    if full != base and not full.startswith(base + os.sep):
        return None
    return full


def handle(handler, base, query, body):
    if base != "FileOps":
        return False
    q = urllib.parse.parse_qs(query, keep_blank_values=True)
    cmd = q.get("cmd", [""])[0]
    if cmd == "dir":
        full = _local(q.get("path", [""])[0])
        if not full or not os.path.isdir(full):
            handler.answer(200, "-1")
            return True
        names = sorted(os.listdir(full))
        dirs = ["/" + n for n in names if os.path.isdir(os.path.join(full, n))]
        files = [n for n in names if os.path.isfile(os.path.join(full, n))]
        handler.answer(200, "".join(x + "\n" for x in dirs + files))
        return True
    if cmd == "rdir":
        path = q.get("path", [""])[0].rstrip("/")
        full = _local(path)
        if not full or not os.path.isdir(full):
            handler.answer(200, "-1")
            return True
        lines = []
        for dirpath, dirnames, filenames in os.walk(full):
            dirnames.sort()
            for f in sorted(filenames):
                if f == "_extra_line.txt":  # tests: its text is one more line of the listing
                    with open(os.path.join(dirpath, f), encoding="utf-8") as x:
                        lines.append(x.read().strip())
                    continue
                rel = os.path.relpath(os.path.join(dirpath, f), full).replace(os.sep, "/")
                lines.append(path + "/" + rel)
        handler.answer(200, "".join(x + "\n" for x in lines))
        return True
    if cmd == "del":
        full = _local(q.get("path", [""])[0])
        if not full or not os.path.exists(full):
            handler.answer(200, "-1")
            return True
        if os.path.isdir(full):
            os.rmdir(full)
        else:
            os.remove(full)
        handler.answer(200, "Done.")
        return True
    if cmd == "move":
        src, dest = _local(q.get("src", [""])[0]), _local(q.get("dest", [""])[0])
        if not src or not dest or not os.path.exists(src):
            handler.answer(200, "-1")
            return True
        os.rename(src, dest)
        handler.answer(200, "Done.")
        return True
    handler.answer(200, "-1")
    return True


def handle_path(handler, path, query, body):
    """An upload: a POST to a file path outside cgi-bin."""
    if handler.command != "POST" or "/cgi-bin/" in path:
        return False
    full = _local(urllib.parse.unquote(path))
    if not full:
        handler.answer(403, "outside")
        return True
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(body)
    handler.answer(200, "Done.")
    return True
