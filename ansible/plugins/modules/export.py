#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: export
short_description: Writes a site's hand-over file to a path on the controller
description:
  - Runs C(fennickctl export) on the site machine and writes the hand-over file it makes (DHCP reservations for
    ISC dhcpd, Kea, dnsmasq or Windows, a NetBox import, or the HTML as-built report) to C(dest) on the
    controller.
  - The file is written (whole, through a temporary file and a rename) only when its content differs from what
    C(dest) holds, and only then does the task report a change. The HTML report's time of making is not
    content, so a report that differs from the file only in that time leaves the file as it is.
  - The devices are those a discovery finds (the default), those run C(run) of the journal set, or every device
    of the site machine's inventory (C(inventory)). Nothing is sent to the devices but discovery and requests for
    their settings. In check mode the file is made and compared but not written; in diff mode the task shows
    the change of its text.
version_added: 1.0.0
author: Fennick developers
extends_documentation_fragment:
  - fennick.site.fennickctl
options:
  format:
    description:
      - The hand-over format.
    type: str
    required: true
    choices: [dhcpd, kea, dnsmasq, windows, netbox, html]
  dest:
    description:
      - The file on the controller; its folder must exist. A relative path is taken from the playbook's folder.
    type: path
    required: true
  run:
    description:
      - The devices of this run of the site machine's journal, with the settings it sent them.
    type: int
  inventory:
    description:
      - Every device of the site machine's inventory, missing ones included.
    type: bool
    default: false
  site:
    description:
      - The site's name (NetBox's site; the HTML report's title).
    type: str
  manufacturer:
    description:
      - NetBox's manufacturer name (needed for C(format=netbox)).
    type: str
  role:
    description:
      - NetBox's device role.
    type: str
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
"""

EXAMPLES = r"""
- name: The as-built report of the site, on the controller
  fennick.site.export:
    format: html
    site: "{{ inventory_hostname }}"
    dest: "handover/{{ inventory_hostname }}.html"

- name: Reservations for the customer's DHCP server
  fennick.site.export:
    format: dhcpd
    dest: "handover/{{ inventory_hostname }}-dhcpd.conf"
"""

RETURN = r"""
dest:
  description: The file on the controller.
  returned: always
  type: str
format:
  description: The hand-over format.
  returned: always
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.fennick.site.plugins.module_utils.fennickctl import (
    Fennickctl,
    argument_spec,
    reason_of,
    warnings_of,
)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            format=dict(type="str", required=True, choices=["dhcpd", "kea", "dnsmasq", "windows", "netbox", "html"]),
            dest=dict(type="path", required=True),
            run=dict(type="int"),
            inventory=dict(type="bool", default=False),
            site=dict(type="str"),
            manufacturer=dict(type="str"),
            role=dict(type="str"),
        ),
        mutually_exclusive=[("run", "inventory")],
        supports_check_mode=True,
    )
    params = module.params
    ctl = Fennickctl(module)
    options = ["--format", params["format"]]
    if params["run"] is not None:
        options += ["--run", str(params["run"])]
    elif params["inventory"]:
        options.append("--inventory")
    for name in ("site", "manufacturer", "role"):
        if params[name]:
            options += ["--" + name, params[name]]
    # A file from the network or the journal alone: --interface and --seconds
    # matter only for a discovery.
    options += ctl.common_options(discovery=params["run"] is None and not params["inventory"])
    # The file comes back as the module's result; the action writes it on the controller.
    rc, document, out, err = ctl.run("export", options, json_output=False)
    if rc != 0:
        ctl.fail("export", rc, err, reason_of(None, err, rc))
    skipped = [line.strip() for line in err.splitlines() if line.strip().startswith("skipped:")]
    for warning in warnings_of(err):
        module.warn("fennickctl export: %s" % warning)
    module.exit_json(changed=False, content=out, skipped=skipped, format=params["format"], dest=params["dest"])


if __name__ == "__main__":
    main()
