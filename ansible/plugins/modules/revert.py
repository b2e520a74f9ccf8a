#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: revert
short_description: Sends the devices of a run of changes back to their earlier settings
description:
  - Runs C(fennickctl revert) on the site machine for one run of its journal of changes (the run a
    M(fennick.site.plan) or M(fennick.site.static_ip) task returned). fennickctl reads each device's settings
    first and sends back only those devices that still hold what the run set; the others are skipped.
  - When no device is sent anything (all were skipped, for example because the run was reverted already), the
    task reports no change.
  - In check mode nothing is sent; the task lists the run's changes from the journal (C(fennickctl journal --run))
    and reports a change when any of them took effect, without asking the devices whether they still
    hold it.
  - A device that ends failed or not confirmed fails the task unless C(allow_device_failures) is true; the
    result lists every device's outcome either way.
version_added: 1.0.0
author: Fennick developers
extends_documentation_fragment:
  - fennick.site.fennickctl
options:
  run:
    description:
      - The run's number in the site machine's journal.
    type: int
    required: true
  allow_device_failures:
    description:
      - Lets the task succeed when devices end failed or not confirmed (they are still listed in C(devices)).
    type: bool
    default: false
attributes:
  check_mode:
    support: partial
    details: Lists the run's changes from the journal; the devices are not asked whether they still hold them.
  diff_mode:
    support: full
"""

EXAMPLES = r"""
- name: Apply the plan
  fennick.site.plan:
    src: plans/site1.csv
  register: applied

- name: Take it back
  fennick.site.revert:
    run: "{{ applied.run }}"
  when: applied.run is not none
"""

RETURN = r"""
run:
  description: The number of the revert's own run in the journal; null when nothing was sent back.
  returned: always
  type: int
reverts:
  description: The run that was reverted.
  returned: always
  type: int
devices:
  description: Every device of the run with its outcome (C(mac), C(room), C(ip_before), C(ip_after), C(result) success, failed, not_confirmed or skipped, C(reason), C(before), C(after)).
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.fennick.site.plugins.module_utils.fennickctl import (
    CHANGING_RESULTS,
    Fennickctl,
    argument_spec,
    diffs_of,
    finish_change,
)


def check_run(module, ctl):
    """Check mode: what the run changed, from the journal alone."""
    rc, journal, err = ctl.run_checked("journal", ["--run", str(module.params["run"])])
    devices = []
    for change in journal.get("changes") or []:
        took = change.get("result") in CHANGING_RESULTS and change.get("action") == "settings"
        # Back again: the settings after are those it had before the run.
        devices.append(
            dict(
                mac=change.get("mac"),
                room=change.get("room"),
                model=change.get("model"),
                ip_before=change.get("ip_after"),
                ip_after=change.get("ip_before"),
                result="not_sent",
                reason=None if took else "the run did not change it",
                changed=took,
                before=change.get("sent"),
                after=change.get("before"),
            )
        )
    result = dict(
        changed=any(device["changed"] for device in devices),
        run=None,
        reverts=module.params["run"],
        devices=devices,
    )
    if module._diff:
        result["diff"] = diffs_of(devices, True)
    module.exit_json(**result)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            run=dict(type="int", required=True),
            allow_device_failures=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    ctl = Fennickctl(module)
    if module.check_mode:
        check_run(module, ctl)
    options = [str(module.params["run"])] + ctl.common_options() + ["--yes"]
    rc, document, err = ctl.run_change("revert", options)
    finish_change(module, "revert", document, err, extra=dict(reverts=document.get("reverts")))


if __name__ == "__main__":
    main()
