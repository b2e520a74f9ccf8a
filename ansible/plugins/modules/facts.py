#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: facts
short_description: The intercom devices of a site as host facts
description:
  - Runs C(fennickctl discover --json) on the site machine and sets the devices it finds as host facts, each with
    IP, MAC, model, room, firmware and, with C(settings), its address mode and addresses.
  - Also sets the devices the site machine's inventory holds as missing (heard before, not in this discovery)
    and the open conflicts (addresses two devices share, devices more than one host answers for).
  - Sends nothing to the devices but discovery and, with C(settings), requests for their settings; changes
    nothing. Runs in check mode too.
version_added: 1.0.0
author: Fennick developers
extends_documentation_fragment:
  - fennick.site.fennickctl
options:
  settings:
    description:
      - Asks every device for its address mode and addresses (all at once; a device that does not answer within
        fennickctl's deadline has C(settings) null).
    type: bool
    default: true
attributes:
  check_mode:
    support: full
"""

EXAMPLES = r"""
- name: Learn the site's devices
  fennick.site.facts:
    interface: eth1

- name: Name the devices that are on DHCP
  ansible.builtin.debug:
    msg: "{{ fennick_devices | selectattr('settings.mode', 'equalto', 'dhcp') | map(attribute='mac') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: The site's devices and conflicts.
  returned: always
  type: dict
  contains:
    fennick_devices:
      description:
        - Every device the discovery found, as fennickctl lists it (C(mac), C(work_mac), C(interface), C(ip),
          C(model), C(room), C(firmware), C(claims)), with C(settings) (C(mode) dhcp, static or unknown, C(type),
          C(ip), C(mask), C(gateway), C(dns1), C(dns2)) when C(settings) is true and the device answered.
      type: list
      elements: dict
    fennick_missing:
      description: The devices of the site machine's inventory that this discovery did not hear.
      type: list
      elements: dict
    fennick_shared_addresses:
      description: Each address that more than one device answers from, with their MACs (C(ip), C(macs)).
      type: list
      elements: dict
    fennick_contested:
      description: The devices that more than one host answers for (their C(claims) name each host).
      type: list
      elements: dict
    fennick_discovery_complete:
      description: False when answers may have been lost during the discovery (the list may lack devices).
      type: bool
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.fennick.site.plugins.module_utils.fennickctl import (
    Fennickctl,
    argument_spec,
    warnings_of,
)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(settings=dict(type="bool", default=True)),
        supports_check_mode=True,
    )
    ctl = Fennickctl(module)
    options = ctl.common_options()
    if module.params["settings"]:
        options.append("--settings")
    rc, discovered, err = ctl.run_checked("discover", options)
    for warning in warnings_of(err):
        module.warn("fennickctl discover: %s" % warning)
    # The inventory was brought up to date by that discovery: what it holds
    # as missing now is what this discovery did not hear.
    rc, inventory, err = ctl.run_checked("inventory", ["--missing"] + ctl.common_options(discovery=False))

    devices = discovered.get("devices") or []
    facts = dict(
        fennick_devices=devices,
        fennick_missing=inventory.get("devices") or [],
        fennick_shared_addresses=discovered.get("shared_addresses") or [],
        fennick_contested=[device for device in devices if device.get("claims")],
        fennick_discovery_complete=bool(discovered.get("complete", True)),
    )
    module.exit_json(changed=False, ansible_facts=facts)


if __name__ == "__main__":
    main()
