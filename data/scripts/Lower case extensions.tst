# Vellumtone text tranform script
[proc3]
name=Lower case extensions
active=0
act1=0
act2=1
act3=0
s=0
c=4
t=--FILEEXT
order=3
