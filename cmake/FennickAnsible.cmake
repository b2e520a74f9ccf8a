# The Ansible collection fennick.site, installed where Debian's ansible-core
# looks for collections; its example inventory and playbook go with the docs.
set(FENNICK_ANSIBLE_DIR ${CMAKE_SOURCE_DIR}/ansible)
install(DIRECTORY ${FENNICK_ANSIBLE_DIR}/
  DESTINATION share/ansible/collections/ansible_collections/fennick/site
  COMPONENT fennick_ansible
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  PATTERN examples EXCLUDE
  PATTERN __pycache__ EXCLUDE
  PATTERN "*.pyc" EXCLUDE)
install(DIRECTORY ${FENNICK_ANSIBLE_DIR}/examples/many-sites
  DESTINATION share/doc/fennick/examples
  COMPONENT fennick_ansible
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
