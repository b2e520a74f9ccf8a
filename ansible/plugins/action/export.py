# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import re
import tempfile

from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase

# The HTML report names the time it was made; that time is not content.
_MADE_AT = re.compile(r"Made by Fennick on [^ <]+ from ")


def comparable(format_name, text):
    if format_name == "html":
        return _MADE_AT.sub("Made by Fennick on - from ", text)
    return text


def write_whole(path, data):
    """Writes the file through a temporary file beside it and a rename: whole or not at all."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".%s." % os.path.basename(path), dir=folder)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        else:
            os.chmod(temporary, 0o644 & ~_umask())
        os.rename(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class ActionModule(ActionBase):
    """Runs the module on the site machine, then writes the file it made on the controller when it changed."""

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)
        dest = args.get("dest")
        if not dest:
            result.update(failed=True, msg="dest is required")
            return result
        dest = os.path.expanduser(to_text(dest))
        if not os.path.isabs(dest) and self._loader.get_basedir():
            dest = os.path.join(self._loader.get_basedir(), dest)
        args["dest"] = dest

        made = self._execute_module(module_name="fennick.site.export", module_args=args, task_vars=task_vars)
        content = made.pop("content", None)
        result.update(made)
        if result.get("failed") or result.get("unreachable") or content is None:
            return result

        old = None
        if os.path.isdir(dest):
            result.update(failed=True, msg="dest %s is a folder" % dest)
            return result
        if os.path.exists(dest):
            try:
                with open(dest, "rb") as current:
                    old = to_text(current.read(), errors="surrogate_or_replace")
            except (IOError, OSError) as error:
                result.update(failed=True, msg="cannot read %s: %s" % (dest, to_text(error)))
                return result
        format_name = args.get("format")
        changed = old is None or comparable(format_name, old) != comparable(format_name, content)
        result["changed"] = changed
        result["dest"] = dest
        if changed and self._play_context.diff:
            result["diff"] = dict(
                before_header=dest,
                after_header=dest,
                before=old if old is not None else "",
                after=content,
            )
        if changed and not self._play_context.check_mode:
            try:
                write_whole(dest, to_bytes(content, errors="surrogate_or_strict"))
            except (IOError, OSError) as error:
                result.update(failed=True, changed=False, msg="cannot write %s: %s" % (dest, to_text(error)))
        return result
