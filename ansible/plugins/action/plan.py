# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    """Reads the plan (src) on the controller and hands its text to the module on the site machine."""

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)
        src = args.pop("src", None)
        if src is not None:
            if args.get("content") is not None:
                result.update(failed=True, msg="src and content are mutually exclusive")
                return result
            try:
                path = self._find_needle("files", src)
                with open(path, "rb") as plan:
                    args["content"] = to_text(plan.read(), errors="surrogate_or_strict")
            except (AnsibleError, IOError, OSError, UnicodeError) as error:
                result.update(failed=True, msg="cannot read the plan %s: %s" % (src, to_text(error)))
                return result
        result.update(self._execute_module(module_args=args, task_vars=task_vars))
        return result
