#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: plan
short_description: Gives every device of a site the address an address plan names
description:
  - Runs C(fennickctl apply) on the site machine with an address plan, a CSV file from the controller (C(src)) or
    its text (C(content)). fennickctl checks the plan against the site's devices first (every problem with its
    line) and sends nothing while any problem remains; then it sends each device its planned settings in one batch
    and confirms each at its new address.
  - A device that already holds its planned settings (static mode, the same address, mask, gateway and DNS
    servers) is sent nothing; when every device does, the task reports no change.
  - In check mode the plan is checked and the devices' settings read (C(--dry-run)); nothing is sent, and the
    task says which devices would change. In diff mode each device that changes (or would) shows its settings
    before and after.
  - With C(user) and C(password) each device first checks the credentials; the password goes to fennickctl on
    standard input, never on a command line, and is never logged.
  - A plan with problems, and every other failure of fennickctl, fails the task with fennickctl's message. A
    device that ends failed or not confirmed fails the task unless C(allow_device_failures) is true; the result
    lists every device's outcome either way.
version_added: 1.0.0
author: Fennick developers
extends_documentation_fragment:
  - fennick.site.fennickctl
options:
  src:
    description:
      - The plan file on the controller (a relative path is looked for in the role's or play's C(files/) folder
        first). The action copies its text to the module. Mutually exclusive with C(content).
    type: path
  content:
    description:
      - The plan's text (UTF-8 CSV with a header row; C(MAC) or C(ROOM) names the device, C(IP) the new address,
        C(MASK), C(GATEWAY), C(DNS1), C(DNS2) may be given). Mutually exclusive with C(src).
    type: str
  user:
    description:
      - The user name each device checks before it is changed; without it the devices are not asked.
    type: str
  password:
    description:
      - The password that goes with C(user), given to fennickctl on standard input.
    type: str
  arp_probe:
    description:
      - Probes the planned addresses with ARP for hosts other than the devices that hold them (a warning each).
    type: bool
    default: true
  allow_device_failures:
    description:
      - Lets the task succeed when devices end failed or not confirmed (they are still listed in C(devices)).
    type: bool
    default: false
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
"""

EXAMPLES = r"""
- name: Apply the site's plan from the inventory's folder
  fennick.site.plan:
    src: "{{ inventory_dir }}/plans/{{ inventory_hostname }}.csv"
    interface: eth1
    user: admin
    password: "{{ vault_intercom_password }}"

- name: Show what the plan would change, sending nothing
  fennick.site.plan:
    src: plans/site1.csv
  check_mode: true
  diff: true
"""

RETURN = r"""
run:
  description: The number of the run in the site machine's journal of changes; null when nothing was sent.
  returned: always
  type: int
problems:
  description: The plan's problems and warnings (C(line), C(device), C(reason), C(severity) error or warning).
  returned: always
  type: list
  elements: dict
devices:
  description: Every planned device's outcome.
  returned: always
  type: list
  elements: dict
  contains:
    mac:
      description: The device's MAC, 12 upper-case hexadecimal digits.
      type: str
    room:
      description: The device's room.
      type: str
    ip_before:
      description: The address the device had.
      type: str
    ip_after:
      description: The planned address.
      type: str
    ip_confirmed:
      description: The address at which the device confirmed its settings; null when it did not.
      type: str
    result:
      description:
        - C(success), C(failed), C(not_confirmed), C(unchanged) (it held its plan already; nothing sent), or
          C(not_sent) (check mode, or a plan with problems).
      type: str
    reason:
      description: Why the device got its result, when fennickctl says.
      type: str
    changed:
      description: Whether the settings sent (or in check mode, to be sent) differ from the device's; null when not known.
      type: bool
    before:
      description: The device's settings before (C(mode), C(ip), C(mask), C(gateway), C(dns1), C(dns2)).
      type: dict
    after:
      description: The settings sent to it (or in check mode, to be sent).
      type: dict
"""

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.fennick.site.plugins.module_utils.fennickctl import (
    Fennickctl,
    argument_spec,
    finish_change,
    reason_of,
)


def problem_text(problem):
    line = problem.get("line")
    where = "line %s: " % line if line is not None else ""
    device = problem.get("device")
    return "%s%s%s" % (where, "%s: " % device if device else "", problem.get("reason") or "")


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            src=dict(type="path"),
            content=dict(type="str"),
            user=dict(type="str"),
            password=dict(type="str", no_log=True),
            arp_probe=dict(type="bool", default=True),
            allow_device_failures=dict(type="bool", default=False),
        ),
        mutually_exclusive=[("src", "content")],
        required_one_of=[("src", "content")],
        required_together=[("user", "password")],
        supports_check_mode=True,
    )
    if module.params["user"] and not module.params["password"]:
        module.fail_json(msg="user %s is given with an empty password" % module.params["user"])
    if module.params["content"] is None:
        # Without the action in front of it, src can only be read here.
        try:
            with open(module.params["src"], "rb") as plan:
                module.params["content"] = plan.read().decode("utf-8")
        except (IOError, OSError, UnicodeDecodeError) as error:
            module.fail_json(msg="cannot read the plan %s: %s" % (module.params["src"], error))
    ctl = Fennickctl(module)

    # The plan goes to fennickctl as a file of the site machine's, private to
    # the task and removed after it.
    handle, path = tempfile.mkstemp(prefix="fennick-plan-", suffix=".csv", dir=module.tmpdir)
    try:
        with os.fdopen(handle, "wb") as plan:
            plan.write(module.params["content"].encode("utf-8"))
        options = [path] + ctl.common_options()
        if not module.params["arp_probe"]:
            options.append("--no-arp-probe")
        password = None
        if module.params["user"]:
            options += ["--user", module.params["user"], "--password-stdin"]
            password = module.params["password"]
        options.append("--dry-run" if module.check_mode else "--yes")
        rc, document, out, err = ctl.run("apply", options, password=password)
    finally:
        os.unlink(path)

    problems = (document or {}).get("problems") or []
    errors = [problem for problem in problems if problem.get("severity") != "warning"]
    if errors:
        ctl.fail(
            "apply",
            rc,
            err,
            "the plan has %d %s; nothing was sent: %s"
            % (len(errors), "problem" if len(errors) == 1 else "problems", "; ".join(problem_text(p) for p in errors)),
            problems=problems,
        )
    if document is None or "error" in document or not isinstance(document.get("devices"), list):
        ctl.fail("apply", rc, err, reason_of(document, err, rc))
    for problem in problems:
        module.warn("plan %s" % problem_text(problem))
    finish_change(module, "apply", document, err, extra=dict(problems=problems))


if __name__ == "__main__":
    main()
