#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: static_ip
short_description: Makes devices keep their current addresses as static settings
description:
  - Runs C(fennickctl static-ip) on the site machine for every device (C(all)) or the devices of C(devices). Each
    device's current address, gateway, mask and DNS servers become its static settings, in one batch.
  - A device that is static with those settings already is sent nothing; when every device is, the task reports
    no change.
  - In check mode the devices' settings are read (C(--dry-run)) and nothing is sent; the task says which devices
    would change. In diff mode each device that changes (or would) shows its settings before and after.
  - A device that ends failed or not confirmed fails the task unless C(allow_device_failures) is true; the
    result lists every device's outcome either way.
version_added: 1.0.0
author: Fennick developers
extends_documentation_fragment:
  - fennick.site.fennickctl
options:
  devices:
    description:
      - The devices, by MAC (any usual spelling) or IPv4 address. Mutually exclusive with C(all).
    type: list
    elements: str
  all:
    description:
      - Every device that answers discovery.
    type: bool
    default: false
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
- name: Every device keeps its address for good
  fennick.site.static_ip:
    all: true
    interface: eth1

- name: Two devices only, shown before they change
  fennick.site.static_ip:
    devices: [02B695000001, "02:B6:95:00:00:07"]
  check_mode: true
  diff: true
"""

RETURN = r"""
run:
  description: The number of the run in the site machine's journal of changes; null when nothing was sent.
  returned: always
  type: int
devices:
  description: Every device's outcome.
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
      description: The address the change gives it.
      type: str
    result:
      description:
        - C(success), C(failed), C(not_confirmed), C(unchanged) (it held its settings already; nothing sent),
          or C(not_sent) (check mode).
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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.fennick.site.plugins.module_utils.fennickctl import (
    Fennickctl,
    argument_spec,
    finish_change,
)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            devices=dict(type="list", elements="str"),
            all=dict(type="bool", default=False),
            allow_device_failures=dict(type="bool", default=False),
        ),
        mutually_exclusive=[("devices", "all")],
        supports_check_mode=True,
    )
    if not module.params["all"] and not module.params["devices"]:
        module.fail_json(msg="name the devices, or give all: true")
    ctl = Fennickctl(module)
    options = list(module.params["devices"] or []) if not module.params["all"] else ["--all"]
    options += ctl.common_options()
    options.append("--dry-run" if module.check_mode else "--yes")
    rc, document, err = ctl.run_change("static-ip", options)
    finish_change(module, "static-ip", document, err)


if __name__ == "__main__":
    main()
