# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options every module of the collection passes on to fennickctl.
    DOCUMENTATION = r"""
options:
  fennickctl:
    description:
      - The fennickctl program on the site machine, a name looked up on the path or a full path.
    type: path
    default: fennickctl
  interface:
    description:
      - The network interface of the site machine on the devices' segment (fennickctl's C(--interface)).
      - Without it fennickctl works on the adapters of its settings file, or on every adapter when there is none.
    type: str
  seconds:
    description:
      - How long discovery listens, in seconds (fennickctl's C(--seconds)); fennickctl's own default when not given.
    type: float
notes:
  - The modules run C(fennickctl --json) on the site machine and read its output; they never speak the devices'
    protocol themselves. fennickctl needs the rights to capture and send frames there (the Debian package gives
    them; as root they are there anyway).
"""
